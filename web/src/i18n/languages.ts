/** The interface languages, in the order the language picker lists them. */
export const SUPPORTED_LANGUAGES = [
  { code: "en", native: "English" },
  { code: "uk", native: "Українська" },
  { code: "vi", native: "Tiếng Việt" },
  { code: "es", native: "Español" },
  { code: "zh", native: "中文" },
  { code: "pt", native: "Português" },
  { code: "ru", native: "Русский" },
  { code: "be", native: "Беларуская" },
  { code: "bg", native: "Български" },
  { code: "pl", native: "Polski" },
  { code: "it", native: "Italiano" },
  { code: "fr", native: "Français" },
  { code: "de", native: "Deutsch" },
  { code: "nl", native: "Nederlands" },
  { code: "tl", native: "Filipino" },
] as const;

export type LanguageCode = (typeof SUPPORTED_LANGUAGES)[number]["code"];

export const FALLBACK_LANGUAGE: LanguageCode = "en";

/** Local storage key of the language the player chose. */
export const LOCALE_STORAGE_KEY = "vantorel_locale_override";

export function isSupportedLanguage(code: unknown): code is LanguageCode {
  return typeof code === "string" && SUPPORTED_LANGUAGES.some((l) => l.code === code);
}

/** The list's code for a layer language such as "pt-BR" (cut at "-"); English when unknown. */
export function baseLanguage(code: string | undefined | null): LanguageCode {
  const base = (code ?? "").split("-")[0];
  return isSupportedLanguage(base) ? base : FALLBACK_LANGUAGE;
}
