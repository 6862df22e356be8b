// The scripts the page loads when it needs them, in Chromium: a window fetches only its own
// view's script and its own language's table before its first frame; a layer opened before its
// script is in opens once it is, with the focus and Escape as always; the layers' scripts come
// in once the page is idle; a language whose table is not in yet switches once it is.
import { describe, expect, it } from "vitest";
import type { Locator, Page, Route } from "playwright-core";
import { headerSignIn, openWithAccounts } from "./accounts-fixtures";
import { chatButton, openChatPage, panel } from "./chat-fixtures";
import { DEFERRED_LAYERS, NON_ENGLISH_LANGUAGES, openPage } from "./helpers";
import { openMain } from "./main-fixtures";
import { article } from "./news-fixtures";

/** Script files the page may fetch, by the module they are named after. */
const LAYERS = DEFERRED_LAYERS;
// Dutch and Tagalog are checked on their own below.
const OTHER_LANGUAGES = NON_ENGLISH_LANGUAGES.filter((code) => code !== "nl" && code !== "tl");

/** The modules named by the scripts among `requests` ("/assets/ChatPanel-abc.js" -> ChatPanel). */
const scriptsIn = (requests: string[]) =>
  requests
    .map((r) => /^\/assets\/(.+)-[A-Za-z0-9_-]{8}\.js$/.exec(r)?.[1])
    .filter((name): name is string => name !== undefined);

/** The scripts the page's first inline script asked for at once (module preloads). */
const preloads = (page: Page) =>
  page.evaluate(() =>
    [...document.querySelectorAll<HTMLLinkElement>('link[rel="modulepreload"]')].map(
      (link) => new URL(link.href).pathname,
    ),
  );

/**
 * Holds back the page's requests for the script named after `name` until `release`; `asked`
 * says whether the page has asked for it.
 */
async function holdScript(page: Page, name: string) {
  const held: Route[] = [];
  let released = false;
  // Let through, a request goes on to the context's own handler (the suite's server).
  await page.route(`**/assets/${name}-*.js`, (route) => {
    if (released) return route.fallback();
    held.push(route);
  });
  return {
    asked: () => held.length > 0,
    release: async () => {
      released = true;
      await Promise.all(held.map((route) => route.fallback()));
    },
  };
}

/** The focused element's name or text. */
const activeText = (page: Page) =>
  page.evaluate(() => {
    const el = document.activeElement as HTMLElement | null;
    return el?.getAttribute("aria-label") ?? el?.textContent?.trim() ?? "";
  });

/** Polls of a state run until it holds, however slow the machine. */
const WAIT = { timeout: 30_000 };

const PAUSED = { pausedAt: new Date("2026-03-01T10:00:00Z") };

describe("scripts before the first frame", () => {
  it("the main window fetches no layer, toast view or other language until idle", async () => {
    // The clock stands still: no frame is drawn and the page is never idle until it moves.
    const { page, requests, errors } = await openMain({}, PAUSED);
    await page.getByText("Launcher v0.5.12").waitFor();
    // The main view is in the page's own script, and an English page needs no table but its
    // own: nothing else is asked for before the first frame.
    const early = scriptsIn(await preloads(page));
    expect(early.filter((name) => name !== "shared")).toEqual([]);
    const before = scriptsIn(requests);
    for (const name of [...LAYERS, "ToastView", ...OTHER_LANGUAGES, "nl", "tl"]) {
      expect(before, name).not.toContain(name);
    }
    // Frames drawn, the page idle: every layer's script comes in, one after the other, without
    // any opening.
    await expect
      .poll(async () => {
        await page.clock.runFor(500);
        return LAYERS.filter((name) => !scriptsIn(requests).includes(name));
      }, WAIT)
      .toEqual([]);
    expect(scriptsIn(requests)).not.toContain("ToastView");
    expect(errors).toEqual([]);
    await page.close();
  });

  it("the toast window fetches its own view and none of the main view's layers", async () => {
    const { page, requests, errors } = await openPage("/index.html?view=toast", {}, PAUSED);
    await page.locator('[data-view="toast"]').waitFor({ state: "attached" });
    await page.clock.runFor(2_000);
    expect(scriptsIn(await preloads(page)).filter((name) => name !== "shared")).toEqual([
      "ToastView",
    ]);
    const scripts = scriptsIn(requests);
    expect(scripts).toContain("ToastView");
    for (const name of [...LAYERS, ...OTHER_LANGUAGES]) {
      expect(scripts, name).not.toContain(name);
    }
    expect(errors).toEqual([]);
    await page.close();
  });

  it("a window in German fetches the German table at once and no other; a stored choice wins", async () => {
    const { page, requests } = await openMain({}, { ...PAUSED, locale: "de-DE" });
    await page.getByRole("button", { name: "Nach Updates suchen" }).waitFor();
    expect(scriptsIn(await preloads(page)).filter((name) => name !== "shared")).toEqual(["de"]);
    const scripts = scriptsIn(requests);
    expect(scripts).toContain("de");
    for (const code of OTHER_LANGUAGES.filter((c) => c !== "de")) {
      expect(scripts, code).not.toContain(code);
    }
    for (const [stored, code, text] of [
      ["fr", "fr", "Rechercher des mises à jour"],
      ["en", null, "Check for updates"],
      ["pt-BR", "de", "Nach Updates suchen"],
    ] as const) {
      await page.evaluate(
        (value) => localStorage.setItem("vantorel_locale_override", value),
        stored,
      );
      await page.reload({ waitUntil: "domcontentloaded" });
      await page.getByRole("button", { name: text }).waitFor();
      const early = scriptsIn(await preloads(page)).filter((name) => name !== "shared");
      expect(early, stored).toEqual(code ? [code] : []);
    }
    await page.close();
  });
});

describe("a layer opened before its script is in", () => {
  const NEWS = { fetch_news: [article(1, { title: "Held", content_html: "<p>Body text</p>" })] };

  it.each<{
    layer: string;
    script: string;
    open: () => Promise<{ page: Page }>;
    opener: (page: Page) => Locator;
    shown: (page: Page) => Locator;
    close: (page: Page) => Promise<void>;
  }>([
    {
      layer: "the chat panel",
      script: "ChatPanel",
      open: () => openChatPage({}, PAUSED),
      opener: chatButton,
      shown: panel,
      close: (page) => page.keyboard.press("Escape"),
    },
    {
      layer: "the sign-in dialog",
      script: "LoginDialog",
      open: () => openWithAccounts(null, [], {}, PAUSED),
      opener: headerSignIn,
      shown: (page) => page.getByRole("dialog", { name: "Sign in" }),
      close: (page) => page.keyboard.press("Escape"),
    },
    {
      layer: "the article dialog",
      script: "NewsArticleDialog",
      open: () => openMain({ answers: NEWS }, PAUSED),
      opener: (page) => page.getByTestId("news-card").first(),
      shown: (page) => page.getByRole("dialog", { name: "Held" }),
      close: (page) => page.keyboard.press("Escape"),
    },
    {
      layer: "the in-app browser",
      script: "InAppBrowser",
      open: () => openMain({}, PAUSED),
      opener: (page) => page.getByRole("button", { name: /Wiki/ }),
      shown: (page) => page.getByTestId("in-app-browser"),
      close: (page) => page.getByRole("button", { name: "Back" }).click(),
    },
  ])("$layer opens once its script is in, with the focus and back", async (c) => {
    const { page } = await c.open();
    const held = await holdScript(page, c.script);
    await c.opener(page).click();
    await expect.poll(held.asked, WAIT).toBe(true);
    expect(await c.shown(page).count()).toBe(0);
    await held.release();
    await c.shown(page).waitFor();
    // The layer takes the focus, as when its script was in from the start, and hands it back.
    await page.waitForFunction(
      (el) => el?.contains(document.activeElement) === true,
      await c.shown(page).elementHandle(),
    );
    await c.close(page);
    await c.shown(page).waitFor({ state: "detached" });
    await page.waitForFunction(
      (el) => el?.contains(document.activeElement) === true,
      await c.opener(page).elementHandle(),
    );
    await page.close();
  });

  it("the settings drawer opens at once and shows its sections when they are in", async () => {
    const { page } = await openMain({}, PAUSED);
    const held = await holdScript(page, "SettingsDrawerBody");
    await page.getByRole("button", { name: "Settings" }).click();
    const drawer = page.getByRole("dialog", { name: "Settings" });
    await drawer.waitFor();
    await expect.poll(held.asked, WAIT).toBe(true);
    expect(await drawer.getByRole("button", { name: /Language/ }).count()).toBe(0);
    expect(await activeText(page)).toBe("Close");
    await held.release();
    await drawer.getByRole("button", { name: /Language/ }).waitFor();
    await page.keyboard.press("Escape");
    await page.waitForFunction(
      () => document.activeElement?.getAttribute("aria-label") === "Settings",
    );
    await page.close();
  });
});

describe("a language whose table is not in yet", () => {
  it("keeps the page's texts until the table is in, then switches every text", async () => {
    const { page } = await openMain({}, PAUSED);
    await page.getByText("Launcher v0.5.12").waitFor();
    const held = await holdScript(page, "uk");
    await page.getByRole("button", { name: "Settings" }).click();
    await page.getByRole("button", { name: /Language/ }).click();
    await page.getByRole("option", { name: "Українська" }).click();
    await expect.poll(held.asked, WAIT).toBe(true);
    // No key and no half-switched page meanwhile: still English, the list closed.
    expect(await page.getByText("Launcher v0.5.12").count()).toBe(1);
    expect(await page.getByText("footer.version").count()).toBe(0);
    expect(await page.evaluate(() => document.documentElement.lang)).toBe("en");
    await held.release();
    await page.getByText("Лаунчер v0.5.12").waitFor();
    await page.getByRole("button", { name: /Мова/ }).waitFor();
    expect(await page.evaluate(() => document.documentElement.lang)).toBe("uk");
    await page.close();
  });
});
