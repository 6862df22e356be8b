// The translation layer: i18next with its React binding, one namespace "translation", fifteen
// languages and English as the fallback. Importing this module sets the layer up synchronously
// with the English table and chooses the language; the chosen language's own table follows as
// a file of its own (languageReady), and the page renders once it is in.
import i18next from "i18next";
import { initReactI18next } from "react-i18next";
import { detectInitialLanguage, storeLanguage } from "./detect";
import { FALLBACK_LANGUAGE, SUPPORTED_LANGUAGES } from "./languages";
import type { LanguageCode } from "./languages";
import { ENGLISH, fetchTranslation } from "./resources";

export const i18n = i18next.createInstance();

const initialLanguage = detectInitialLanguage();

void i18n.use(initReactI18next).init({
  resources: { [FALLBACK_LANGUAGE]: { translation: ENGLISH } },
  lng: initialLanguage,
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

const loading = new Map<LanguageCode, Promise<void>>();

/**
 * Brings the table of `code` into the layer; resolves once it is in (at once for English and
 * for a table already in). A table that could not be read is asked for again next time.
 */
export function loadLanguage(code: LanguageCode): Promise<void> {
  if (i18n.hasResourceBundle(code, "translation")) return Promise.resolve();
  let pending = loading.get(code);
  if (!pending) {
    pending = fetchTranslation(code).then(
      (table) => {
        i18n.addResourceBundle(code, "translation", table, true, true);
      },
      (err: unknown) => {
        loading.delete(code);
        throw err;
      },
    );
    loading.set(code, pending);
  }
  return pending;
}

// The language the player asked for last: a table that comes in after a later choice does not
// switch the page back.
let wanted: LanguageCode = initialLanguage;

/** Switches to `code` once its table is in, if it is still the language wanted then. */
function switchWhenIn(code: LanguageCode): Promise<void> {
  const apply = async () => {
    if (wanted === code) await i18n.changeLanguage(code);
  };
  // Without its table the language shows English: the layer keeps the language it shows.
  return loadLanguage(code).then(apply, () => {});
}

const initialReady = switchWhenIn(initialLanguage);

/**
 * Resolves when the table of the language chosen for this page load is in (or could not be
 * read, and English stands in): the page renders its first frame after this, in that language.
 */
export function languageReady(): Promise<void> {
  return initialReady;
}

/**
 * Stores the choice and switches every view to `code`: at once when its table is in, otherwise
 * as soon as it is (the views keep the language they show meanwhile). Resolves once switched.
 */
export function chooseLanguage(code: LanguageCode): Promise<void> {
  wanted = code;
  storeLanguage(code);
  if (i18n.hasResourceBundle(code, "translation")) return i18n.changeLanguage(code).then(() => {});
  return switchWhenIn(code);
}

export { SUPPORTED_LANGUAGES, LOCALE_STORAGE_KEY, baseLanguage } from "./languages";
export type { LanguageCode } from "./languages";
