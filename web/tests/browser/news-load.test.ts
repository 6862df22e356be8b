// Loading the news in Chromium: the first load's failure, its 20 s limit, and a later refresh
// that fails over a list that once loaded.
import { describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { openMain, waitEnabled, waitForCalls } from "./main-fixtures";
import { articles, cardTitles, settlePage } from "./news-fixtures";

const NEWS_MESSAGE = "Couldn't load the news feed.";
const bannerLine = (page: Page) =>
  page.getByRole("alert").locator("p").nth(1).textContent({ timeout: 10_000 });

describe("news loading", () => {
  it("a failed first load shows the news banner over the empty box; Retry loads the list", async () => {
    const { page, fake } = await openMain({
      rejections: { fetch_news: "HTTP error: 503 Service Unavailable" },
    });
    await page.getByRole("alert").waitFor();
    expect(await bannerLine(page)).toBe(`${NEWS_MESSAGE} · HTTP error: 503 Service Unavailable`);
    await page.getByText("Quiet on the front line").waitFor();
    await fake.setAnswer("fetch_news", articles(2));
    await page.getByRole("button", { name: "Retry" }).click();
    await page.getByRole("alert").waitFor({ state: "detached" });
    expect(await cardTitles(page)).toEqual(["Dispatch 1", "Dispatch 2"]);
    await page.close();
  });

  it("gives up on the first load after 20 s and drops its late answer", async () => {
    const { page, fake } = await openMain(
      { hold: ["fetch_news"] },
      { pausedAt: new Date("2026-12-01T10:00:00Z") },
    );
    await waitForCalls(fake, "fetch_news");
    await page.clock.runFor(19_000);
    await settlePage(page);
    expect(await page.getByRole("alert").count()).toBe(0);
    expect(await page.locator('[data-testid="news-loading"]').count()).toBe(1);
    await page.clock.runFor(1_100);
    await page.getByRole("alert").waitFor();
    expect(await bannerLine(page)).toBe(`${NEWS_MESSAGE} · News refresh timed out`);
    await page.getByText("Quiet on the front line").waitFor();
    expect(await fake.release("fetch_news", articles(3))).toBe(1);
    await settlePage(page);
    expect(await cardTitles(page)).toEqual([]);
    expect(await bannerLine(page)).toBe(`${NEWS_MESSAGE} · News refresh timed out`);
    await page.close();
  });

  it("pulses the waiting placeholders in a few steps, not on every frame", async () => {
    const { page, fake } = await openMain({ hold: ["fetch_news"] });
    await waitForCalls(fake, "fetch_news");
    const placeholder = page.locator('[data-testid="news-loading"] > div').first();
    await placeholder.waitFor();
    // The opacities drawn over at least 30 frames and a whole second: a smooth pulse draws a
    // new one on nearly every frame, which a web view without a GPU repaints each time.
    const seen = await placeholder.evaluate(
      (el) =>
        new Promise<number[]>((resolve) => {
          const values = new Set<number>();
          const start = performance.now();
          let frames = 0;
          const sample = () => {
            values.add(Number(getComputedStyle(el).opacity));
            frames += 1;
            if (frames >= 30 && performance.now() - start >= 1000) resolve([...values]);
            else requestAnimationFrame(sample);
          };
          requestAnimationFrame(sample);
        }),
    );
    expect(seen.length).toBeGreaterThan(1);
    expect(seen.length).toBeLessThanOrEqual(4);
    await page.close();
  });

  it.each([
    [
      "fails",
      (page: Page) =>
        page.evaluate(() =>
          window.__VANTOREL_FAKE__!.setRejection("fetch_news", "HTTP error: 500"),
        ),
    ],
    [
      "times out",
      (page: Page) => page.evaluate(() => window.__VANTOREL_FAKE__!.setHold("fetch_news", true)),
    ],
  ])("after one good load, a refresh that %s changes nothing", async (_how, breakNews) => {
    const { page, fake } = await openMain(
      { answers: { fetch_news: articles(3) } },
      { pausedAt: new Date("2026-12-01T10:00:00Z") },
    );
    await page.locator('[data-testid="news-card"]').first().waitFor();
    await waitEnabled(page, "Check for updates");
    await breakNews(page);
    await page.getByRole("button", { name: "Check for updates" }).click();
    await waitForCalls(fake, "fetch_news", 2);
    await page.clock.runFor(20_100);
    await waitEnabled(page, "Check for updates");
    await settlePage(page);
    expect(await page.getByRole("alert").count()).toBe(0);
    expect(await cardTitles(page)).toEqual(["Dispatch 1", "Dispatch 2", "Dispatch 3"]);
    await page.close();
  });
});
