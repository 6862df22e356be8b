// The translation tables. English, the fallback, is part of the page's script; every other
// language is a file of its own, fetched from the page's own files when it is first needed, so
// a page pays for the one language it shows.
import en from "./locales/en.json";
import type { LanguageCode } from "./languages";

export type TranslationTree = { [key: string]: string | TranslationTree };

export const ENGLISH: TranslationTree = en;

type TableModule = Promise<{ default: TranslationTree }>;

// Written out one by one (not a pattern) so that every bundler makes one file per language.
const LOADERS: Record<Exclude<LanguageCode, "en">, () => TableModule> = {
  uk: () => import("./locales/uk.json"),
  vi: () => import("./locales/vi.json"),
  es: () => import("./locales/es.json"),
  zh: () => import("./locales/zh.json"),
  pt: () => import("./locales/pt.json"),
  ru: () => import("./locales/ru.json"),
  be: () => import("./locales/be.json"),
  bg: () => import("./locales/bg.json"),
  pl: () => import("./locales/pl.json"),
  it: () => import("./locales/it.json"),
  fr: () => import("./locales/fr.json"),
  de: () => import("./locales/de.json"),
  nl: () => import("./locales/nl.json"),
  tl: () => import("./locales/tl.json"),
};

/** The table of `code`: at once for English, otherwise once its file is in. */
export async function fetchTranslation(code: LanguageCode): Promise<TranslationTree> {
  if (code === "en") return ENGLISH;
  return (await LOADERS[code]()).default;
}
