import { SmilePlus } from "lucide-react";
import { useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { useLayer } from "../../../lib/useLayer";
import { EMOJI } from "./emoji";

/** The composer's emoji button and its grid; a pick goes to `onPick`. */
export function EmojiPicker(props: { onPick: (emoji: string) => void }) {
  const { t } = useTranslation();
  const [open, setOpen] = useState(false);
  const grid = useRef<HTMLDivElement>(null);
  const toggle = useRef<HTMLButtonElement>(null);
  // Above the chat panel's layer: Escape and a press outside close the grid only.
  useLayer(open, grid, {
    onEscape: () => setOpen(false),
    onPressOutside: () => setOpen(false),
    toggle,
  });

  return (
    <div className="relative">
      <button
        ref={toggle}
        type="button"
        aria-label={t("chat.composer.emoji")}
        title={t("chat.composer.emoji")}
        aria-expanded={open}
        onClick={() => setOpen((v) => !v)}
        className="flex h-9 w-9 items-center justify-center rounded-lg text-vantorel-text-muted hover:bg-vantorel-panel-hover hover:text-vantorel-text"
      >
        <SmilePlus size={18} aria-hidden="true" />
      </button>
      {open && (
        <div
          ref={grid}
          role="dialog"
          aria-label={t("chat.composer.emoji_picker")}
          className="absolute bottom-11 left-0 z-10 grid w-[272px] grid-cols-8 gap-0.5 rounded-xl border border-vantorel-border bg-vantorel-panel p-2 shadow-panel-lg"
        >
          {EMOJI.map((emoji) => (
            <button
              key={emoji}
              type="button"
              aria-label={emoji}
              onClick={() => {
                setOpen(false);
                props.onPick(emoji);
              }}
              className="flex h-8 w-8 items-center justify-center rounded-md text-lg hover:bg-vantorel-panel-hover"
            >
              {emoji}
            </button>
          ))}
        </div>
      )}
    </div>
  );
}
