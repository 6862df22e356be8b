// The article dialog in Chromium: opening and closing it, the page's scroll behind it, the
// sanitised body against hostile markup, and where the body's links go.
import { describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { openMain } from "./main-fixtures";
import { LINKS, article, articles, settlePage, shellOpened } from "./news-fixtures";

const dialog = (page: Page) => page.getByRole("dialog");
const body = (page: Page) => page.locator('[data-testid="news-article-body"]');
const card = (page: Page, title: string) =>
  page.locator('[data-testid="news-card"]', {
    has: page.getByRole("heading", { name: title, exact: true }),
  });

async function openArticle(page: Page, title: string) {
  await card(page, title).click();
  await dialog(page).waitFor();
}

async function closeWithEscape(page: Page) {
  await page.keyboard.press("Escape");
  await dialog(page).waitFor({ state: "detached" });
}

const pwned = (page: Page) => page.evaluate(() => (window as { __pwned?: unknown }).__pwned);

describe("article dialog", () => {
  it("opens from a card by click, Enter or Space and closes by its button, the backdrop or Escape", async () => {
    const item = article(1, {
      title: "Winter update is live",
      content_html: "<h2>Notes</h2><p>New maps.</p>",
    });
    const { page } = await openMain({ answers: { fetch_news: [item, article(2)] } });
    const first = card(page, "Winter update is live");
    const ways: [string, () => Promise<void>][] = [
      ["the close button", () => page.getByRole("button", { name: "Close" }).click()],
      ["the backdrop", () => page.mouse.click(5, 5)],
      ["Escape", () => page.keyboard.press("Escape")],
    ];
    for (const [i, [how, close]] of ways.entries()) {
      if (i === 0) await first.click();
      else {
        await first.focus();
        await page.keyboard.press(i === 1 ? "Enter" : "Space");
      }
      await page.getByRole("dialog", { name: "Winter update is live" }).waitFor();
      expect(await dialog(page).getAttribute("aria-modal")).toBe("true");
      expect(await dialog(page).locator("p").first().textContent()).toBe("December 1, 2026");
      expect(await dialog(page).locator("img").count()).toBe(0);
      expect(await body(page).innerHTML()).toBe("<h2>Notes</h2><p>New maps.</p>");
      // A click on the panel itself keeps it open.
      await dialog(page).getByRole("heading", { name: "Notes" }).click();
      await close();
      await dialog(page).waitFor({ state: "detached", timeout: 10_000 });
      expect(await page.getByRole("dialog").count(), how).toBe(0);
    }
    await page.close();
  });

  it("keeps the page still while open and gives it its scroll back on Escape", async () => {
    const { page } = await openMain({ answers: { fetch_news: articles(9) } });
    await page.getByRole("button", { name: "See more" }).click();
    await card(page, "Dispatch 9").waitFor();
    await page.evaluate(() => {
      document.body.style.overflow = "auto";
      window.scrollTo(0, 0);
    });
    await openArticle(page, "Dispatch 1");
    expect(await page.evaluate(() => getComputedStyle(document.body).overflow)).toBe("hidden");
    await closeWithEscape(page);
    expect(await page.evaluate(() => document.body.style.overflow)).toBe("auto");
    await page.mouse.move(550, 400);
    await page.mouse.wheel(0, 600);
    await page.waitForFunction(() => window.scrollY > 0);
    await page.close();
  });

  // Each body tries to run window.__pwned = 1 in its own way.
  const HOSTILE: [string, string, string][] = [
    ["script", "<p>a</p><script>window.__pwned = 1</script>", "a"],
    ["img onerror", '<p>b</p><img src="x" onerror="window.__pwned = 1">', "b"],
    ["javascript: href", '<a href="javascript:window.__pwned = 1">go</a>', "go"],
    ["iframe", '<iframe srcdoc="<script>parent.__pwned = 1</script>"></iframe><p>c</p>', "c"],
    ["style", '<style>body { display: none }</style><p style="display:none">d</p>', "d"],
    ["svg onload", '<svg onload="window.__pwned = 1"><circle r="5"></circle></svg><p>e</p>', "e"],
    [
      "a nested form",
      '<form action="javascript:window.__pwned = 1"><form><input autofocus onfocus="window.__pwned = 1">' +
        '<button formaction="javascript:window.__pwned = 1">b</button></form></form><p>f</p>',
      "f",
    ],
    [
      "markup that changes when parsed again",
      '<noscript><p title="</noscript><img src=x onerror=window.__pwned=1>"></noscript><p>g</p>',
      "g",
    ],
  ];

  it("leaves nothing of hostile markup that could run", async () => {
    const items = HOSTILE.map(([name, html], i) =>
      article(i + 1, { title: name, content_html: html }),
    );
    const { page, fake } = await openMain({ answers: { fetch_news: items } });
    await page.getByRole("button", { name: "See more" }).click();
    for (const [name, , text] of HOSTILE) {
      await openArticle(page, name);
      // A picture that fails to load is taken out: wait for the body's pictures to settle.
      await page.waitForFunction(() =>
        [...document.querySelectorAll('[data-testid="news-article-body"] img')].every(
          (img) => (img as HTMLImageElement).complete,
        ),
      );
      const found = await body(page).evaluate((el) => ({
        nodes: [
          ...el.querySelectorAll(
            "script, iframe, frame, style, svg, math, form, input, button, object, embed, noscript",
          ),
        ].map((n) => n.nodeName),
        attributes: [...el.querySelectorAll("*")].flatMap((n) =>
          [...n.attributes].map((a) => a.name).filter((a) => !["href", "src", "alt"].includes(a)),
        ),
        hrefs: [...el.querySelectorAll("[href]")].map((n) => n.getAttribute("href")),
        text: el.textContent,
      }));
      expect(found.nodes, name).toEqual([]);
      expect(found.attributes, name).toEqual([]);
      expect(found.hrefs, name).toEqual([]);
      expect(found.text, name).toContain(text);
      if (name === "javascript: href") await body(page).getByText("go").click();
      await settlePage(page);
      expect(await pwned(page), name).toBeUndefined();
      expect(await page.evaluate(() => getComputedStyle(document.body).display), name).toBe(
        "block",
      );
      await closeWithEscape(page);
    }
    expect(await shellOpened(fake)).toEqual([]);
    await page.close();
  });

  const BASE = LINKS.linkBaseOrigin;
  const LINKED = article(1, {
    title: "Links",
    content_html: [
      '<p><a href="https://Example.COM/a b?x=1"><strong>site</strong></a></p>',
      '<p><a href="mailto:support@example.com">mail</a></p>',
      '<p><a href="notes">relative</a></p>',
      '<p><a href="javascript:alert(1)">script</a></p>',
      '<p><a href="   ">spaces</a></p>',
      '<p><a href="ftp://files.example.com/x">ftp</a></p>',
      '<p><a href="/wiki/Items">wiki path</a></p>',
      `<p><a href="http://${LINKS.wikiHost}/">wiki host</a></p>`,
      `<p><a href="https://${LINKS.armoryHost}/armory/char/1">armory</a></p>`,
    ].join(""),
  });

  it.each<[string, string | null]>([
    ["site", "https://example.com/a%20b?x=1"],
    ["mail", "mailto:support@example.com"],
    ["relative", `${BASE}/notes`],
    ["script", null],
    ["spaces", null],
    ["ftp", null],
  ])("a click on the %s link opens %j in the system's program", async (link, opened) => {
    const { page, fake } = await openMain({ answers: { fetch_news: [LINKED] } });
    await openArticle(page, "Links");
    const before = page.url();
    await body(page).getByText(link, { exact: true }).click();
    if (opened) await expect.poll(() => shellOpened(fake)).toEqual([opened]);
    else await settlePage(page);
    expect(await shellOpened(fake)).toEqual(opened ? [opened] : []);
    expect(page.url()).toBe(before);
    expect(await dialog(page).count()).toBe(1);
    expect(await page.locator('[data-testid="in-app-browser"]').count()).toBe(0);
    await page.close();
  });

  it.each<[string, string, string]>([
    ["wiki path", "Wiki", `${BASE}/wiki/Items`],
    ["wiki host", "Wiki", `https://${LINKS.wikiHost}/wiki/`],
    ["armory", "Armory", `https://${LINKS.armoryHost}/armory/char/1`],
  ])("the %s link closes the article and opens %s in the launcher", async (link, title, url) => {
    const { page, fake } = await openMain({ answers: { fetch_news: [LINKED] } });
    await openArticle(page, "Links");
    await body(page).getByText(link, { exact: true }).click();
    const overlay = page.locator('[data-testid="in-app-browser"]');
    await overlay.waitFor();
    expect(await dialog(page).count()).toBe(0);
    const frame = overlay.locator("iframe");
    expect(await frame.getAttribute("src")).toBe(url);
    expect(await frame.getAttribute("title")).toBe(title);
    expect(await frame.getAttribute("referrerpolicy")).toBe("no-referrer-when-downgrade");
    expect(await overlay.locator("p").allTextContents()).toEqual([title, url]);
    await overlay.getByRole("button", { name: "Back" }).click();
    await overlay.waitFor({ state: "detached" });
    expect(await dialog(page).count()).toBe(0);
    await card(page, "Links").waitFor();
    expect(await shellOpened(fake)).toEqual([]);
    await page.close();
  });
});
