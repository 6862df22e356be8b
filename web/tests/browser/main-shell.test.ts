// The main view in Chromium: what it asks for when it opens, and the error banner a player sees
// when the servers cannot be reached or refuse the branch.
import { describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import {
  UP_TO_DATE,
  openMain,
  pauseClock,
  mainPageServerForFile,
  waitEnabled,
  waitForCalls,
} from "./main-fixtures";

const server = mainPageServerForFile();

const STATUS_MESSAGE = "Couldn't reach the Vantorel servers. Showing cached data.";
const NEWS_MESSAGE = "Couldn't load the news feed.";

const bannerLine = (page: Page) =>
  page.getByRole("alert").locator("p").nth(1).textContent({ timeout: 10_000 });

describe("opening the main view", () => {
  it("starts its work in order and shows the page", async () => {
    const { page, fake, errors } = await openMain(server());
    await page.getByText("Launcher v0.5.12").waitFor();
    await waitForCalls(fake, "plugin:window|set_size");
    const calls = await fake.calls();
    const own = calls.filter((c) => !["get_platform", "plugin:app|version"].includes(c.cmd));
    const firstOwn = calls.indexOf(own[0]);
    // The children's start-up work (the hero card, the footer) goes out first.
    expect(calls.slice(0, firstOwn).map((c) => c.cmd)).toEqual(
      expect.arrayContaining(["get_platform", "plugin:app|version"]),
    );
    expect(own.slice(0, 15).map((c) => (c.hasArgs ? [c.cmd, c.args] : [c.cmd]))).toEqual([
      ["track_launcher_event", { eventName: "open" }],
      ["is_dev_mode_available"],
      ["is_dev_mode_unlocked"],
      ["get_branch"],
      ["check_for_update"],
      ["check_launcher_update"],
      ["check_server_status"],
      ["fetch_news", { lang: "en" }],
      ["plugin:event|listen", { event: "update-progress", handler: expect.any(Number) }],
      ["plugin:event|listen", { event: "game-exited", handler: expect.any(Number) }],
      ["plugin:event|listen", { event: "launcher-update-progress", handler: expect.any(Number) }],
      ["plugin:event|listen", { event: "notifications-updated", handler: expect.any(Number) }],
      ["plugin:event|listen", { event: "playtime-updated", handler: expect.any(Number) }],
      ["get_playtime_stats"],
      ["plugin:window|current_monitor"],
    ]);
    await page.getByRole("button", { name: "Check for updates" }).waitFor();
    await page.getByRole("button", { name: "Settings" }).waitFor();
    expect(await page.getByRole("alert").count()).toBe(0);
    expect(errors).toEqual([]);
    await page.close();
  });

  it("a game exit with a code other than 0 shows in the toast bar", async () => {
    const { page, fake } = await openMain(server());
    await waitForCalls(fake, "get_playtime_stats");
    await fake.emit("game-exited", { exit_code: 0 });
    await fake.emit("game-exited", { exit_code: 3 });
    const bar = page.getByRole("status").filter({ hasText: "Game exited" });
    await bar.waitFor();
    expect(await bar.textContent()).toContain("Game exited with code 3");
    await bar.getByRole("button", { name: "Dismiss" }).click();
    await bar.waitFor({ state: "detached" }).catch(() => {});
    expect(await page.getByText("Game exited with code 3").count()).toBe(0);
    await page.close();
  });
});

describe("error banner", () => {
  it("appears when the status check times out after 25 s", async () => {
    const { page, fake } = await openMain(
      server(),
      {},
      { clockAt: new Date("2026-03-01T10:00:00Z") },
    );
    await waitForCalls(fake, "check_for_update");
    const refresh = page.getByRole("button", { name: "Check for updates" });
    await waitEnabled(page, "Check for updates");
    await pauseClock(page);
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
    const { page, fake } = await openMain(server(), {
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
    const { page } = await openMain(server(), { rejections: { check_for_update: "timed out" } });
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
    const { page, fake } = await openMain(server(), {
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
    const { page, fake } = await openMain(server(), {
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

describe("answers of an earlier request", () => {
  it("a news answer for the language before a change is dropped", async () => {
    const { page, fake } = await openMain(server(), { hold: ["fetch_news"] });
    await waitForCalls(fake, "fetch_news");
    await fake.setHold("fetch_news", false);
    await fake.setRejection("fetch_news", "HTTP error: 500");
    await page.getByRole("button", { name: "Settings" }).click();
    await page.getByRole("button", { name: /Language/ }).click();
    await page.getByRole("option", { name: "Українська" }).click();
    await waitForCalls(fake, "fetch_news", 2);
    const calls = await fake.callsOf("fetch_news");
    expect(calls.map((c) => c.args)).toEqual([{ lang: "en" }, { lang: "uk" }]);
    await page.getByRole("alert").waitFor();
    const line = "Не вдалося завантажити стрічку новин. · HTTP error: 500";
    await page.waitForFunction(
      (text) => document.querySelector('[role="alert"] p:nth-of-type(2)')?.textContent === text,
      line,
    );
    // Applied, the English list would clear the news banner.
    expect(await fake.release("fetch_news", [])).toBe(1);
    await page.waitForTimeout(300);
    expect(await bannerLine(page)).toBe(line);
    await page.close();
  });
});
