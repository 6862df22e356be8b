import { Check, ChevronDown, Languages } from "lucide-react";
import { useId, useState } from "react";
import { useTranslation } from "react-i18next";
import { SUPPORTED_LANGUAGES, baseLanguage, chooseLanguage } from "../i18n";

/** The language row of the settings drawer: a button that opens the list of languages. */
export function LanguagePicker() {
  const { t, i18n } = useTranslation();
  const [open, setOpen] = useState(false);
  const listId = useId();
  const current = baseLanguage(i18n.language);
  const currentNative =
    SUPPORTED_LANGUAGES.find((l) => l.code === current)?.native ?? SUPPORTED_LANGUAGES[0].native;

  return (
    <div>
      <button
        type="button"
        className="flex w-full items-center gap-3 rounded-lg px-3 py-2.5 text-left transition-colors hover:bg-vantorel-panel-hover"
        aria-expanded={open}
        aria-controls={listId}
        onClick={() => setOpen((v) => !v)}
      >
        <Languages size={18} className="shrink-0 text-vantorel-text-dim" aria-hidden="true" />
        <span className="flex-1 text-sm">{t("language.label")}</span>
        <span className="text-sm text-vantorel-text-muted">{currentNative}</span>
        <ChevronDown
          size={16}
          aria-hidden="true"
          className={`shrink-0 text-vantorel-text-muted transition-transform duration-200 motion-reduce:transition-none ${
            open ? "rotate-180" : ""
          }`}
        />
      </button>
      {open && (
        <ul
          id={listId}
          role="listbox"
          aria-label={t("language.label")}
          className="ml-9 mt-1 flex flex-col gap-0.5"
        >
          {SUPPORTED_LANGUAGES.map((lang) => {
            const selected = lang.code === current;
            return (
              <li key={lang.code} role="presentation">
                <button
                  type="button"
                  role="option"
                  aria-selected={selected}
                  lang={lang.code}
                  className={`flex w-full items-center justify-between rounded-md px-3 py-1.5 text-left text-sm transition-colors ${
                    selected
                      ? "bg-vantorel-bg-darker/70 text-vantorel-text"
                      : "text-vantorel-text-dim hover:bg-vantorel-bg-darker/50"
                  }`}
                  onClick={() => {
                    void chooseLanguage(lang.code);
                    setOpen(false);
                  }}
                >
                  <span>{lang.native}</span>
                  {selected && (
                    <Check size={14} className="text-vantorel-cyan" aria-hidden="true" />
                  )}
                </button>
              </li>
            );
          })}
        </ul>
      )}
    </div>
  );
}
