// The error banner of the main view in Chromium: what a player sees when the servers cannot be
// reached or refuse the branch, and how the banners give way to each other.
import { describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { UP_TO_DATE, openMain, waitEnabled, waitForCalls } from "./main-fixtures";

const STATUS_MESSAGE = "Couldn't reach the Vantorel servers. Showing cached data.";
const NEWS_MESSAGE = "Couldn't load the news feed.";

const bannerLine = (page: Page) =>
  page.getByRole("alert").locator("p").nth(1).textContent({ timeout: 10_000 });

describe("error banner", () => {
  it("appears when the status check times out after 25 s", async () => {
    const { page, fake } = await openMain({}, { pausedAt: new Date("2026-03-01T10:00:00Z") });
    await waitForCalls(fake, "check_for_update");
    const refresh = page.getByRole("button", { name: "Check for updates" });
    await waitEnabled(page, "Check for updates");
    await fake.setHold("check_for_update", true);
    await refresh.click();
    await waitForCalls(fake, "check_for_update", 2);
    await page.clock.runFor(24_000);
    expect(await page.getByRole("alert").count()).toBe(0);
    expect(await refresh.isDisabled()).toBe(true);
    await page.clock.runFor(1_100);
    await page.getByRole("alert").waitFor();
    expect(await page.getByRole("alert").locator("p").first().textContent()).toBe(
      "Connection problem",
    );
    expect(await bannerLine(page)).toBe(`${STATUS_MESSAGE} · Status check timed out`);
    expect(await refresh.isDisabled()).toBe(false);
    // The command's late answer changes nothing.
    await fake.release("check_for_update", UP_TO_DATE);
    await page.waitForTimeout(200);
    expect(await page.getByRole("alert").count()).toBe(1);
    await page.close();
  });

  it("names the failure by its phrase, shows the text as text, and retries", async () => {
    const { page, fake } = await openMain({
      rejections: { check_for_update: "HTTP error: 502 Bad Gateway" },
    });
    await page.getByRole("alert").waitFor();
    expect(await bannerLine(page)).toBe(`${STATUS_MESSAGE} · HTTP error: 502 Bad Gateway`);

    const cases: [string, unknown, string][] = [
      [
        "branch token rejected",
        { reject: "branch token rejected: server returned 401" },
        "Branch token rejected. Please update the launcher. · branch token rejected: server returned 401",
      ],
      [
        "branch not configured",
        { reject: "branch not configured on the server" },
        "This branch is not configured on the server yet. · branch not configured on the server",
      ],
      [
        "network_error answer",
        { answer: { kind: "network_error", message: "error sending request", installed: null } },
        `${STATUS_MESSAGE} · error sending request`,
      ],
      [
        "markup in the text",
        { reject: '<img src=x onerror="window.__pwned=1">' },
        `${STATUS_MESSAGE} · <img src=x onerror="window.__pwned=1">`,
      ],
    ];
    for (const [name, outcome, line] of cases) {
      const { reject, answer } = outcome as { reject?: string; answer?: unknown };
      if (reject !== undefined) await fake.setRejection("check_for_update", reject);
      else await fake.setAnswer("check_for_update", answer);
      await page.getByRole("button", { name: "Retry" }).click();
      await page.waitForFunction(
        (text) => document.querySelector('[role="alert"] p:nth-of-type(2)')?.textContent === text,
        line,
        { timeout: 10_000 },
      );
      expect(await bannerLine(page), name).toBe(line);
    }
    expect(await page.locator('[role="alert"] img').count()).toBe(0);
    expect(await page.evaluate(() => (window as { __pwned?: number }).__pwned)).toBeUndefined();

    // Retry is disabled and spins until the check ends; a good answer removes the banner.
    await fake.setHold("check_for_update", true);
    const retry = page.getByRole("button", { name: "Retry" });
    await retry.click();
    await page.waitForFunction(() =>
      Array.from(document.querySelectorAll('[role="alert"] button')).some(
        (b) => (b as HTMLButtonElement).disabled && b.querySelector("svg.animate-spin"),
      ),
    );
    await fake.release("check_for_update", UP_TO_DATE);
    await page.getByRole("alert").waitFor({ state: "detached" });
    await page.close();
  });

  it("dismissing forgets nothing: the next failing refresh shows it again", async () => {
    const { page } = await openMain({ rejections: { check_for_update: "timed out" } });
    await page.getByRole("alert").waitFor();
    await page.getByRole("alert").getByRole("button", { name: "Dismiss" }).click();
    await page.getByRole("alert").waitFor({ state: "detached" });
    await page.getByRole("button", { name: "Check for updates" }).click();
    await page.getByRole("alert").waitFor();
    expect(await bannerLine(page)).toBe(`${STATUS_MESSAGE} · timed out`);
    await page.close();
  });

  it.each([
    ["news fails alone", {}, `${NEWS_MESSAGE} · HTTP error: 500`],
    [
      "the status banner stays over a news failure",
      { check_for_update: "HTTP error: 503" },
      `${STATUS_MESSAGE} · HTTP error: 503`,
    ],
    [
      "a branch banner gives way to the news banner",
      { check_for_update: "branch token rejected: server returned 403" },
      `${NEWS_MESSAGE} · HTTP error: 500`,
    ],
  ])("%s", async (_name, rejections, line) => {
    const { page, fake } = await openMain({
      rejections: { fetch_news: "HTTP error: 500", ...rejections },
    });
    await waitForCalls(fake, "fetch_news");
    await page.getByRole("alert").waitFor();
    await page.waitForFunction(
      (text) => document.querySelector('[role="alert"] p:nth-of-type(2)')?.textContent === text,
      line,
    );
    await page.close();
  });

  it("a good status answer leaves the news banner", async () => {
    const { page, fake } = await openMain({
      rejections: { fetch_news: "HTTP error: 500" },
    });
    await page.getByRole("alert").waitFor();
    await fake.setHold("fetch_news", true);
    await page.getByRole("button", { name: "Check for updates" }).click();
    await waitForCalls(fake, "check_for_update", 2);
    await waitEnabled(page, "Check for updates");
    expect(await bannerLine(page)).toBe(`${NEWS_MESSAGE} · HTTP error: 500`);
    await page.close();
  });
});
