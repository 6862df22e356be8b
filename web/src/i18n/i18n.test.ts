import { afterEach, describe, expect, it, vi } from "vitest";
import { chooseLanguage, i18n } from "./index";
import { LOCALE_STORAGE_KEY, SUPPORTED_LANGUAGES } from "./languages";

afterEach(async () => {
  await i18n.changeLanguage("en");
});

describe("translation layer", () => {
  it("uses the namespace translation with English as the fallback", () => {
    expect(i18n.options.defaultNS).toBe("translation");
    expect(i18n.options.fallbackLng).toEqual(["en"]);
    expect(Object.keys(i18n.options.resources ?? {})).toEqual(
      SUPPORTED_LANGUAGES.map((l) => l.code),
    );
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

  it("chooseLanguage switches the layer and stores the code", () => {
    chooseLanguage("uk");
    expect(i18n.language).toBe("uk");
    expect(window.localStorage.getItem(LOCALE_STORAGE_KEY)).toBe("uk");
  });

  it("chooseLanguage still switches when the choice cannot be stored", () => {
    vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new DOMException("denied", "SecurityError");
    });
    chooseLanguage("it");
    expect(i18n.language).toBe("it");
  });
});
