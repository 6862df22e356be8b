import { afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import { chooseLanguage, i18n, languageReady, loadLanguage } from "./index";
import { LOCALE_STORAGE_KEY, SUPPORTED_LANGUAGES } from "./languages";
import type { LanguageCode } from "./languages";

afterEach(async () => {
  await chooseLanguage("en");
});

describe("loading the tables", () => {
  // Runs first, before any other test of this file has loaded a table.
  it("starts with English alone; a language's table comes in when it is asked for", async () => {
    await languageReady();
    expect(i18n.language).toBe("en");
    const loaded = () =>
      SUPPORTED_LANGUAGES.map((l) => l.code).filter((c) =>
        i18n.hasResourceBundle(c, "translation"),
      );
    expect(loaded()).toEqual(["en"]);
    await loadLanguage("pl");
    expect(loaded()).toEqual(["en", "pl"]);
    expect(i18n.getFixedT("pl")("language.label")).toBe("Język");
  });

  it("chooseLanguage switches only once the table is in, with its texts", async () => {
    const switching = chooseLanguage("nl");
    // Stored at once; the layer keeps showing English until the Dutch table is in.
    expect(window.localStorage.getItem(LOCALE_STORAGE_KEY)).toBe("nl");
    expect(i18n.language).toBe("en");
    expect(i18n.t("language.label")).toBe("Language");
    await switching;
    expect(i18n.language).toBe("nl");
    expect(i18n.t("language.label")).toBe("Taal");
  });

  it("a table that comes in after a later choice does not switch the page back", async () => {
    const first = chooseLanguage("bg");
    const second = chooseLanguage("en");
    await Promise.all([first, second]);
    expect(i18n.language).toBe("en");
    expect(i18n.hasResourceBundle("bg", "translation")).toBe(true);
    expect(window.localStorage.getItem(LOCALE_STORAGE_KEY)).toBe("en");
  });
});

describe("translation layer", () => {
  beforeAll(() =>
    Promise.all(SUPPORTED_LANGUAGES.map((l) => loadLanguage(l.code as LanguageCode))),
  );

  it("uses the namespace translation with English as the fallback", () => {
    expect(i18n.options.defaultNS).toBe("translation");
    expect(i18n.options.fallbackLng).toEqual(["en"]);
    for (const { code } of SUPPORTED_LANGUAGES) {
      expect(i18n.hasResourceBundle(code, "translation"), code).toBe(true);
    }
  });

  it("falls back to English, then to the key itself", () => {
    i18n.addResource("en", "translation", "probe.only_in_english", "English only");
    try {
      expect(i18n.getFixedT("de")("probe.only_in_english")).toBe("English only");
    } finally {
      i18n.removeResourceBundle("en", "probe");
    }
    expect(i18n.getFixedT("de")("probe.nowhere")).toBe("probe.nowhere");
  });

  it("fills placeholders without escaping HTML", () => {
    expect(i18n.t("chat.preview_you", { text: "<b>&amp;</b>" })).toBe("You: <b>&amp;</b>");
    expect(i18n.t("footer.version", { version: "0.5.12" })).toBe("Launcher v0.5.12");
  });

  it.each([
    ["ru", 1, "{{count}} непрочитанное сообщение"],
    ["ru", 3, "{{count}} непрочитанных сообщения"],
    ["ru", 5, "{{count}} непрочитанных сообщений"],
    ["ru", 21, "{{count}} непрочитанное сообщение"],
    ["en", 0, "{{count}} unread messages"],
    ["en", 1, "{{count}} unread message"],
  ])("plural of chat.unread in %s for %d", (lang, count, template) => {
    expect(i18n.getFixedT(lang)("chat.unread", { count })).toBe(
      template.replace("{{count}}", String(count)),
    );
  });

  it("uses the only variant in Chinese and Vietnamese for every count", () => {
    for (const lang of ["zh", "vi"]) {
      const other = i18n.getResource(lang, "translation", "chat.unread_other") as string;
      for (const count of [0, 1, 2, 5, 100]) {
        expect(i18n.getFixedT(lang)("chat.unread", { count })).toBe(
          other.replace("{{count}}", String(count)),
        );
      }
    }
  });

  it("chooseLanguage switches the layer and stores the code", async () => {
    await chooseLanguage("uk");
    expect(i18n.language).toBe("uk");
    expect(window.localStorage.getItem(LOCALE_STORAGE_KEY)).toBe("uk");
  });

  it("chooseLanguage still switches when the choice cannot be stored", async () => {
    vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new DOMException("denied", "SecurityError");
    });
    await chooseLanguage("it");
    expect(i18n.language).toBe("it");
  });
});
