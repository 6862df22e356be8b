// The translation layer: i18next with its React binding, one namespace "translation", fifteen
// languages bundled in the page and English as the fallback. Importing this module sets the
// layer up synchronously and chooses the language, before anything renders.
import i18next from "i18next";
import { initReactI18next } from "react-i18next";
import { detectInitialLanguage, storeLanguage } from "./detect";
import { FALLBACK_LANGUAGE, SUPPORTED_LANGUAGES } from "./languages";
import type { LanguageCode } from "./languages";
import { TRANSLATIONS } from "./resources";

export const i18n = i18next.createInstance();

void i18n.use(initReactI18next).init({
  resources: Object.fromEntries(
    Object.entries(TRANSLATIONS).map(([code, tree]) => [code, { translation: tree }]),
  ),
  lng: detectInitialLanguage(),
  fallbackLng: FALLBACK_LANGUAGE,
  supportedLngs: SUPPORTED_LANGUAGES.map((l) => l.code),
  ns: ["translation"],
  defaultNS: "translation",
  interpolation: { escapeValue: false },
  returnNull: false,
  initAsync: false,
  showSupportNotice: false,
});

// The page's language follows the chosen one: the style sheet picks each script's own faces
// (:lang), the browser the right glyph forms for Chinese, and assistive technology the voice.
function markDocumentLanguage(code: string): void {
  if (typeof document !== "undefined") document.documentElement.lang = code;
}
markDocumentLanguage(i18n.language);
i18n.on("languageChanged", markDocumentLanguage);

/** Switches every view to `code` at once, then stores the choice. */
export function chooseLanguage(code: LanguageCode): void {
  void i18n.changeLanguage(code);
  storeLanguage(code);
}

export { SUPPORTED_LANGUAGES, LOCALE_STORAGE_KEY, baseLanguage } from "./languages";
export type { LanguageCode } from "./languages";
