import { FALLBACK_LANGUAGE, LOCALE_STORAGE_KEY, isSupportedLanguage } from "./languages";
import type { LanguageCode } from "./languages";

function storage(): Storage | null {
  try {
    return window.localStorage;
  } catch {
    return null;
  }
}

/** The stored choice when it is exactly one of the codes; a storage error counts as none. */
export function readStoredLanguage(): LanguageCode | null {
  try {
    const value = storage()?.getItem(LOCALE_STORAGE_KEY);
    return isSupportedLanguage(value) ? value : null;
  } catch {
    return null;
  }
}

/** Stores the choice; a storage error is ignored (the choice then lasts for this page only). */
export function storeLanguage(code: LanguageCode): void {
  try {
    storage()?.setItem(LOCALE_STORAGE_KEY, code);
  } catch {
    // ignored on purpose
  }
}

/**
 * The language for this page load: the stored choice, else the web view's language cut at the
 * first "-" and lower-cased when it is in the list, else English.
 */
export function detectInitialLanguage(
  navigatorLanguage: string | undefined = typeof navigator === "undefined"
    ? undefined
    : navigator.language,
): LanguageCode {
  const stored = readStoredLanguage();
  if (stored) return stored;
  const base = (navigatorLanguage ?? "").split("-")[0].toLowerCase();
  return isSupportedLanguage(base) ? base : FALLBACK_LANGUAGE;
}
