// The main page's layers in Chromium: the in-app browser takes the focus and keeps Tab inside,
// its frame is sandboxed and white with a loading and an out-of-reach state, the article dialog
// keeps Tab inside, and a chat opened from a toast closes whatever layer is open above it.
import fs from "node:fs";
import path from "node:path";
import { describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { PEER, chatMessage, historyPage, openChatPage, panel } from "./chat-fixtures";
import { DIST_DIR } from "./helpers";
import { openMain } from "./main-fixtures";
import { LINKS, article } from "./news-fixtures";

const WIKI = `https://${LINKS.wikiHost}/wiki/`;
const LINKED = article(1, {
  title: "Links",
  content_html: `<p><a href="${WIKI}Items">wiki</a> and <a href="https://example.org/">elsewhere</a></p>`,
});

const overlay = (page: Page) => page.locator('[data-testid="in-app-browser"]');
const articleDialog = (page: Page) =>
  page.getByRole("dialog").filter({ has: page.getByTestId("news-article-body") });
const newsCard = (page: Page) => page.locator('[data-testid="news-card"]').first();

/** Where the focus is: "overlay", "article" or the page's own element (its text). */
const focusPlace = (page: Page) =>
  page.evaluate(() => {
    const active = document.activeElement;
    if (active?.closest('[data-testid="in-app-browser"]')) return "overlay";
    if (active?.closest('[role="dialog"]')?.querySelector('[data-testid="news-article-body"]'))
      return "article";
    return `page: ${active?.tagName} ${active?.textContent?.slice(0, 40)}`;
  });

async function openWikiFromArticle(page: Page) {
  await newsCard(page).click();
  await articleDialog(page).waitFor();
  await page.getByTestId("news-article-body").getByText("wiki", { exact: true }).click();
  await overlay(page).waitFor();
}

/** A screenshot for the eye, in the build folder's test output. */
async function keepShot(page: Page, name: string) {
  const dir = path.resolve(DIST_DIR, "..", "..", "test-output", "layers");
  fs.mkdirSync(dir, { recursive: true });
  await page.screenshot({ path: path.join(dir, name) });
}

describe("the in-app browser", () => {
  it("takes the focus from the news card and keeps Tab inside itself", async () => {
    const { page } = await openMain({ answers: { fetch_news: [LINKED] } });
    await openWikiFromArticle(page);
    expect(await focusPlace(page)).toBe("overlay");
    // Space goes to the overlay's own button, never to the hidden card under it.
    expect(await page.evaluate(() => document.activeElement?.textContent?.trim())).toBe("Back");
    // The frame's page has come (here the browser's error page): a page that arrives while the
    // focus is inside the frame takes the focus with the document it replaces.
    await page.locator('[data-testid="in-app-browser"]:not([data-state="loading"])').waitFor();
    for (const key of ["Tab", "Tab", "Tab", "Tab", "Tab", "Shift+Tab", "Shift+Tab"]) {
      await page.keyboard.press(key);
      expect(await focusPlace(page), key).toBe("overlay");
    }
    expect(await articleDialog(page).count()).toBe(0);
    await page.close();
  });

  it("keeps the focus in its frame when the frame's page arrives after the player tabbed in", async () => {
    const { page } = await openMain();
    let answer: (() => Promise<void>) | null = null;
    await page.route(`${WIKI}**`, (route) => {
      answer = () =>
        route.fulfill({
          contentType: "text/html",
          body: "<p>The wiki's own page</p>",
        });
    });
    await page.getByRole("button", { name: /Wiki/ }).click();
    await overlay(page).waitFor();
    await expect.poll(() => answer !== null).toBe(true);
    const active = () => page.evaluate(() => document.activeElement?.tagName);
    // From Back past the bar's other buttons into the frame, whose page is still on its way.
    for (let i = 0; i < 5 && (await active()) !== "IFRAME"; i++) await page.keyboard.press("Tab");
    expect(await active()).toBe("IFRAME");
    await answer!();
    await page.locator('[data-testid="in-app-browser"][data-state="loaded"]').waitFor();
    // The window gets the focus back from the blank document after the load or before it.
    await expect.poll(active).toBe("IFRAME");
    await page.close();
  });

  it("gives its frame a sandbox without top navigation and a white ground", async () => {
    const { page } = await openMain();
    await page.getByRole("button", { name: /Wiki/ }).click();
    const frame = overlay(page).locator("iframe");
    await frame.waitFor();
    const sandbox = ((await frame.getAttribute("sandbox")) ?? "").split(/\s+/).sort();
    expect(sandbox).toEqual(["allow-forms", "allow-same-origin", "allow-scripts"]);
    expect(await frame.evaluate((el) => getComputedStyle(el).backgroundColor)).toBe(
      "rgb(255, 255, 255)",
    );
    expect(await frame.evaluate((el) => getComputedStyle(el.parentElement!).backgroundColor)).toBe(
      "rgb(255, 255, 255)",
    );
    await page.close();
  });

  it.each([
    ["answers", true],
    ["never answers", false],
  ])("shows a loading state, then the outcome when the site %s", async (_, answers) => {
    const { page } = await openMain({}, { pausedAt: new Date("2026-12-01T12:00:00Z") });
    let answer: (() => Promise<void>) | null = null;
    await page.route(`${WIKI}**`, (route) => {
      answer = () =>
        route.fulfill({ contentType: "text/html", body: "<p>The wiki's own page</p>" });
    });
    await page.getByRole("button", { name: /Wiki/ }).click();
    const status = overlay(page).getByTestId("in-app-browser-status");
    await status.getByText("Loading the page…").waitFor();
    await expect.poll(() => answer !== null).toBe(true);
    await keepShot(page, "overlay-loading.png");
    if (answers) {
      await answer!();
      await status.waitFor({ state: "detached" });
      expect(await overlay(page).getAttribute("data-state")).toBe("loaded");
    } else {
      await page.clock.runFor(19_000);
      expect(await status.textContent()).toBe("Loading the page…");
      await page.clock.runFor(1_000);
      await status
        .getByText("The page could not be reached. Try again later or open it in your browser.")
        .waitFor();
      await keepShot(page, "overlay-unreachable.png");
    }
    await page.close();
  });
});

describe("the article dialog", () => {
  it("keeps Tab inside itself", async () => {
    const { page } = await openMain({ answers: { fetch_news: [LINKED] } });
    await newsCard(page).click();
    await articleDialog(page).waitFor();
    expect(await focusPlace(page)).toBe("article");
    for (const key of ["Tab", "Tab", "Tab", "Tab", "Shift+Tab", "Shift+Tab", "Shift+Tab"]) {
      await page.keyboard.press(key);
      expect(await focusPlace(page), key).toBe("article");
    }
    await page.close();
  });
});

describe("a chat opened from a toast", () => {
  const layers: [string, (page: Page) => Promise<void>, (page: Page) => Promise<number>][] = [
    [
      "the settings drawer",
      async (page) => {
        await page.getByRole("button", { name: "Settings" }).click();
        await page.locator('aside[role="dialog"]:not([aria-hidden="true"])').waitFor();
      },
      (page) => page.locator('aside[role="dialog"]:not([aria-hidden="true"])').count(),
    ],
    [
      "an article",
      async (page) => {
        await newsCard(page).click();
        await articleDialog(page).waitFor();
      },
      (page) => articleDialog(page).count(),
    ],
    ["the in-app browser", openWikiFromArticle, (page) => overlay(page).count()],
    [
      "the sign-in dialog",
      async (page) => {
        await page.locator('header button[aria-haspopup="menu"]').click();
        await page.getByRole("menuitem", { name: "Add account" }).click();
        await page.getByRole("dialog", { name: "Sign in" }).waitFor();
      },
      (page) => page.getByRole("dialog", { name: "Sign in" }).count(),
    ],
  ];

  it.each(layers)("closes %s and lands on top", async (_, open, shown) => {
    const { page, fake } = await openChatPage({
      answers: {
        fetch_news: [LINKED],
        chat_history: historyPage([chatMessage(4, PEER, 1001, "from the toast")]),
      },
    });
    await open(page);
    expect(await shown(page)).toBe(1);
    await fake.setAnswer("take_pending_chat_peer", PEER);
    await fake.emit("chat-notification-open", null);
    await panel(page).getByText("from the toast").waitFor();
    expect(await shown(page)).toBe(0);
    // The panel is the top layer: it has the focus, and Escape is its own (back to the list).
    await page.waitForFunction(
      () => document.activeElement?.getAttribute("aria-label") === "Write a message…",
    );
    await page.keyboard.press("Escape");
    await panel(page).getByText("Your player ID", { exact: false }).waitFor();
    expect(await panel(page).count()).toBe(1);
    await page.close();
  });
});
