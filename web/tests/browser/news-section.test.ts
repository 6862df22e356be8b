// The news section of the main page in Chromium: how many cards it shows and the toggle, the
// placeholders while the first load runs, and what a card shows with and without a picture.
import { describe, expect, it } from "vitest";
import { openMain } from "./main-fixtures";
import { article, articles, cardTitles } from "./news-fixtures";
import { pageOrigin } from "./helpers";

describe("news section", () => {
  it.each<[number, string[], string | null]>([
    [0, [], null],
    [3, ["Dispatch 1", "Dispatch 2", "Dispatch 3"], null],
    [4, ["Dispatch 1", "Dispatch 2", "Dispatch 3"], "See more"],
  ])("%i items: cards %j, toggle %j", async (n, titles, toggle) => {
    const { page, errors } = await openMain({ answers: { fetch_news: articles(n) } });
    await page.getByRole("heading", { name: "Latest News" }).waitFor();
    await page.getByText("Live feed").waitFor();
    if (n === 0) {
      await page.getByText("Quiet on the front line").waitFor();
      await page.getByText("No dispatches yet.").waitFor();
    } else {
      await page.locator('[data-testid="news-card"]').first().waitFor();
      expect(await page.getByText("Quiet on the front line").count()).toBe(0);
    }
    expect(await cardTitles(page)).toEqual(titles);
    const toggles = page.getByRole("button", { name: /^(See more|Show less)$/ });
    expect(await toggles.count()).toBe(toggle ? 1 : 0);
    if (toggle) {
      await page.getByRole("button", { name: "See more" }).click();
      await page.getByRole("button", { name: "Show less" }).waitFor();
      expect(await cardTitles(page)).toEqual([
        "Dispatch 1",
        "Dispatch 2",
        "Dispatch 3",
        "Dispatch 4",
      ]);
      await page.getByRole("button", { name: "Show less" }).click();
      await page.getByRole("button", { name: "See more" }).waitFor();
      expect(await cardTitles(page)).toEqual(titles);
    }
    expect(errors).toEqual([]);
    await page.close();
  });

  it("shows three pulsing placeholders until the first answer, in the server's order after", async () => {
    const { page, fake } = await openMain({ hold: ["fetch_news"] });
    const busy = page.locator('[aria-busy="true"][data-testid="news-loading"]');
    await busy.waitFor();
    expect(await busy.locator("> div.animate-pulse").count()).toBe(3);
    expect(await page.getByText("Quiet on the front line").count()).toBe(0);
    await fake.release("fetch_news", [article(9), article(2), article(9, { title: "Again 9" })]);
    await busy.waitFor({ state: "detached" });
    await page.locator('[data-testid="news-card"]').first().waitFor();
    expect(await cardTitles(page)).toEqual(["Dispatch 9", "Dispatch 2", "Again 9"]);
    await page.close();
  });

  it("a card shows its picture, or the crystal when it has none or the picture fails", async () => {
    const good = `${pageOrigin()}/brand/Vantorel-Crystal.png`;
    // The tests' browser reaches nothing but the page's own server: this picture fails.
    const failing = "https://media.vantorel.invalid/news/1.png";
    const cases: [string, string | null, "picture" | "crystal"][] = [
      ["a picture that loads", good, "picture"],
      ["a picture that fails", failing, "crystal"],
      ["no picture", null, "crystal"],
      ["an empty picture path", "", "crystal"],
    ];
    const items = cases.map(([title, image_path], i) =>
      article(i + 1, {
        title,
        image_path,
        content_html: "<p>Fish &amp; chips&nbsp;<b>tonight</b></p>\n<p>at &lt;9&gt;</p>",
        created_at: i === 3 ? "not a date" : "2026-12-01T12:00:00Z",
      }),
    );
    const { page } = await openMain({ answers: { fetch_news: items } });
    await page.getByRole("button", { name: "See more" }).click();
    await page.locator('[data-testid="news-card"]').nth(3).waitFor();

    const readCards = () =>
      page.evaluate(() =>
        [...document.querySelectorAll('[data-testid="news-card"]')].map((card) => {
          const imgs = [...card.querySelectorAll("img")];
          const picture = imgs.find((img) => !img.hasAttribute("data-testid"));
          return {
            title: card.querySelector("h3")?.textContent,
            excerpt: card.querySelector("h3 + p")?.textContent,
            date: card.querySelector('[data-testid="news-card-date"]')?.textContent ?? "",
            shown: picture
              ? "picture"
              : card.querySelector('[data-testid="news-card-crystal"]')
                ? "crystal"
                : "nothing",
            loaded: picture ? picture.complete && picture.naturalWidth > 0 : null,
            role: card.getAttribute("role"),
            popup: card.getAttribute("aria-haspopup"),
          };
        }),
      );
    await expect
      .poll(async () => (await readCards()).map((c) => [c.title, c.shown, c.loaded]), {
        timeout: 20_000,
      })
      .toEqual(cases.map(([title, , shown]) => [title, shown, shown === "picture" ? true : null]));
    for (const card of await readCards()) {
      expect(card.excerpt).toBe("Fish & chips tonight at <9>");
      expect(card.role).toBe("button");
      expect(card.popup).toBe("dialog");
    }
    expect((await readCards()).map((c) => c.date)).toEqual(["Dec 1", "Dec 1", "Dec 1", ""]);
    await page.close();
  });
});

describe("a large or odd feed", () => {
  const cards = '[data-testid="news-card"]';

  it("of 10,000 items opens a page at a time as the player scrolls", async () => {
    const { page, errors } = await openMain({ answers: { fetch_news: articles(10_000) } });
    await page.locator(cards).first().waitFor();
    await page.getByRole("button", { name: "See more" }).click();
    // The page answers: the toggle turns, with a bounded number of cards drawn.
    await page.getByRole("button", { name: "Show less" }).waitFor();
    const drawn = await page.locator(cards).count();
    expect(drawn).toBeGreaterThan(3);
    expect(drawn).toBeLessThan(200);
    // Scrolling to the last drawn card draws the next ones after it, in the feed's order.
    await page.locator(cards).last().scrollIntoViewIfNeeded();
    await page.waitForFunction(([selector, n]) => document.querySelectorAll(selector).length > n, [
      cards,
      drawn,
    ] as const);
    const titles = await cardTitles(page);
    expect(titles.length).toBeLessThan(400);
    expect(titles).toEqual(titles.map((_, i) => `Dispatch ${i + 1}`));
    // Show less goes back to three cards.
    await page.getByRole("button", { name: "Show less" }).click();
    await page.getByRole("button", { name: "See more" }).waitFor();
    expect(await cardTitles(page)).toEqual(["Dispatch 1", "Dispatch 2", "Dispatch 3"]);
    expect(errors).toEqual([]);
    await page.close();
    // Ten thousand articles cross the fake back end's transport into the page first.
  }, 120_000);

  it("with an entry that cannot be read shows the others", async () => {
    const { page } = await openMain({
      answers: {
        fetch_news: [
          article(1),
          null,
          "not an article",
          article(4, { title: 4, content_html: null, created_at: null }),
          article(5),
        ],
      },
    });
    await page.locator(cards).nth(2).waitFor();
    expect(await cardTitles(page)).toEqual(["Dispatch 1", "", "Dispatch 5"]);
    await page.close();
  });
});
