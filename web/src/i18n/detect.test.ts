import { afterEach, describe, expect, it, vi } from "vitest";
import { detectInitialLanguage, readStoredLanguage, storeLanguage } from "./detect";
import { LOCALE_STORAGE_KEY } from "./languages";

describe("detectInitialLanguage", () => {
  afterEach(() => {
    vi.restoreAllMocks();
  });

  it.each([
    [null, "zh-CN", "zh"],
    [null, "en-GB", "en"],
    [null, "uk-UA", "uk"],
    [null, "fil-PH", "en"],
    [null, "tl", "tl"],
    [null, "PT-br", "pt"],
    [null, "", "en"],
    [null, undefined, "en"],
    ["de", "fr-FR", "de"],
    ["pt-BR", "fr-FR", "fr"],
    ["EN", "ru-RU", "ru"],
    ["", "nl", "nl"],
  ])("stored %j, web view %j -> %s", (stored, nav, expected) => {
    if (stored !== null) window.localStorage.setItem(LOCALE_STORAGE_KEY, stored);
    expect(detectInitialLanguage(nav)).toBe(expected);
  });

  it("treats a storage that cannot be read as no choice", () => {
    vi.spyOn(Storage.prototype, "getItem").mockImplementation(() => {
      throw new DOMException("denied", "SecurityError");
    });
    expect(readStoredLanguage()).toBeNull();
    expect(detectInitialLanguage("bg-BG")).toBe("bg");
  });

  it("ignores a storage that cannot be written", () => {
    vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new DOMException("full", "QuotaExceededError");
    });
    expect(() => storeLanguage("pl")).not.toThrow();
  });
});
