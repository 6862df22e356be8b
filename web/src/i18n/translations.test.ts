// Every language must carry the same keys as English with the same placeholders, the plural
// variants of its own plural rules, and the English text where the product keeps it.
import { describe, expect, it } from "vitest";
import { SUPPORTED_LANGUAGES } from "./languages";
import type { LanguageCode } from "./languages";
import { fetchTranslation } from "./resources";
import type { TranslationTree } from "./resources";

// Every table as it lies in the source tree, read here at once.
const FILES = import.meta.glob<TranslationTree>("./locales/*.json", {
  eager: true,
  import: "default",
});
const TRANSLATIONS = Object.fromEntries(
  Object.entries(FILES).map(([file, table]) => [
    file.slice("./locales/".length, -".json".length),
    table,
  ]),
) as Record<LanguageCode, TranslationTree>;

function flatten(tree: TranslationTree, prefix = ""): Map<string, string> {
  const out = new Map<string, string>();
  for (const [k, v] of Object.entries(tree)) {
    const key = prefix ? `${prefix}.${k}` : k;
    if (typeof v === "string") out.set(key, v);
    else for (const [kk, vv] of flatten(v, key)) out.set(kk, vv);
  }
  return out;
}

const PLURAL_SUFFIXES: Record<string, string[]> = {
  en: ["one", "other"],
  bg: ["one", "other"],
  de: ["one", "other"],
  nl: ["one", "other"],
  tl: ["one", "other"],
  es: ["one", "many", "other"],
  pt: ["one", "many", "other"],
  it: ["one", "many", "other"],
  fr: ["one", "many", "other"],
  uk: ["one", "few", "many", "other"],
  ru: ["one", "few", "many", "other"],
  be: ["one", "few", "many", "other"],
  pl: ["one", "few", "many", "other"],
  vi: ["other"],
  zh: ["other"],
};

const ENGLISH_EVERYWHERE = [
  "hero.status.platform_windows_x64",
  "hero.status.no_dev_build",
  "hero.branch_chip_public_test",
  "hero.branch_chip_dev",
  "error_banner.branch_unauthorized",
  "error_banner.branch_not_configured",
  "settings.branch.public_test",
  "settings.branch.dev",
  "settings.branch.hint_dev",
  "settings.community.discord",
  "settings.community.x",
  "ecosystem.link.wiki",
];

const PRODUCT_WORD_KEYS = [
  "login.subtitle",
  "error_banner.network_status",
  "settings.notifications.launch_at_login_hint",
  "ecosystem.heading",
  "ecosystem.link.app",
];

const placeholders = (s: string) => [...s.matchAll(/\{\{\s*(\w+)\s*\}\}/g)].map((m) => m[1]).sort();
const isUnread = (k: string) => k.startsWith("chat.unread_");

const english = flatten(TRANSLATIONS.en);

describe("translation tables", () => {
  it("has one file per language, and the page loads each language from its own file", async () => {
    expect(Object.keys(TRANSLATIONS).sort()).toEqual(SUPPORTED_LANGUAGES.map((l) => l.code).sort());
    for (const { code } of SUPPORTED_LANGUAGES) {
      expect(await fetchTranslation(code), code).toEqual(TRANSLATIONS[code]);
    }
  });

  it("English has fifteen groups", () => {
    expect(Object.keys(TRANSLATIONS.en)).toHaveLength(15);
  });

  describe.each(SUPPORTED_LANGUAGES.map((l) => l.code))("%s", (code) => {
    const table = flatten(TRANSLATIONS[code]);

    it("has exactly the keys of English, plural variants aside", () => {
      const mine = [...table.keys()].filter((k) => !isUnread(k)).sort();
      const theirs = [...english.keys()].filter((k) => !isUnread(k)).sort();
      expect(mine).toEqual(theirs);
    });

    it("has the plural variants of its own plural rules", () => {
      const variants = [...table.keys()].filter(isUnread).map((k) => k.slice(12));
      expect(variants.sort()).toEqual([...PLURAL_SUFFIXES[code]].sort());
      const categories = new Intl.PluralRules(code).resolvedOptions().pluralCategories;
      expect([...categories].sort()).toEqual([...PLURAL_SUFFIXES[code]].sort());
    });

    it("keeps the placeholders of English", () => {
      for (const [key, text] of table) {
        const en = isUnread(key) ? english.get("chat.unread_other")! : english.get(key)!;
        expect(placeholders(text), `${code} ${key}`).toEqual(placeholders(en));
      }
    });

    it("has no empty text", () => {
      for (const [key, text] of table) expect(text.trim(), `${code} ${key}`).not.toBe("");
    });

    it("keeps the English text where the product keeps it", () => {
      for (const key of ENGLISH_EVERYWHERE) expect(table.get(key), key).toBe(english.get(key));
      const nonProd = table.get("login.non_prod_invalid");
      if (code === "uk" || code === "ru" || code === "en") expect(nonProd).toBeDefined();
      else expect(nonProd).toBe(english.get("login.non_prod_invalid"));
    });

    it("names the channels in the sign-in notices only through the selector's names", () => {
      // One name for one channel: the notices take the names the channel selectors show.
      for (const key of ["login.test_notice", "login.dev_notice"]) {
        const text = table.get(key)!.replace(/\{\{\s*\w+\s*\}\}/g, "");
        for (const name of ["Internal Test", table.get("settings.branch.test")!])
          expect(text, `${code} ${key}`).not.toContain(name);
      }
    });

    it('keeps the product word "Vantorel"', () => {
      for (const key of PRODUCT_WORD_KEYS) expect(table.get(key), key).toContain("Vantorel");
    });
  });

  it("translates the other fourteen languages (no table is a copy of English)", () => {
    for (const { code } of SUPPORTED_LANGUAGES) {
      if (code === "en") continue;
      const table = flatten(TRANSLATIONS[code]);
      const same = [...english.keys()].filter(
        (k) => !ENGLISH_EVERYWHERE.includes(k) && table.get(k) === english.get(k),
      );
      // A few short texts may coincide with English (for example "Online" in some languages).
      expect(same.length, `${code}: ${same.join(", ")}`).toBeLessThan(25);
    }
    expect(flatten(TRANSLATIONS.uk).get("login.non_prod_invalid")).not.toBe(
      english.get("login.non_prod_invalid"),
    );
    expect(flatten(TRANSLATIONS.ru).get("login.non_prod_invalid")).not.toBe(
      english.get("login.non_prod_invalid"),
    );
  });
});
