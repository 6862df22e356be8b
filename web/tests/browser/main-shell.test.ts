// The main view in Chromium: what it asks for when it opens, its toast bar, and answers that
// arrive after a newer request.
import { describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { openMain, waitForCalls, waitForMount } from "./main-fixtures";

const bannerLine = (page: Page) =>
  page.getByRole("alert").locator("p").nth(1).textContent({ timeout: 10_000 });

describe("opening the main view", () => {
  it("starts its work in order and shows the page", async () => {
    const { page, fake, errors } = await openMain();
    await page.getByText("Launcher v0.5.12").waitFor();
    await waitForCalls(fake, "plugin:window|set_size");
    const calls = await fake.calls();
    const shown = (c: (typeof calls)[number]) => (c.hasArgs ? [c.cmd, c.args] : [c.cmd]);
    // The calls whose answers the first frame shows go out first, before the view renders, in
    // the order the mount makes them; the mount's own calls of these take their answers.
    expect(calls.slice(0, 9).map(shown)).toEqual([
      ["plugin:app|version"],
      ["get_platform"],
      ["is_dev_mode_available"],
      ["is_dev_mode_unlocked"],
      ["get_branch"],
      ["check_for_update"],
      ["get_playtime_stats"],
      ["get_player_session"],
      ["list_player_accounts"],
    ]);
    // The rest of the mount, in order. The profile refresh waits for the account answers, so
    // its place is checked on its own below.
    const mount = calls.slice(9).filter((c) => c.cmd !== "refresh_player_profiles");
    expect(mount.slice(0, 16).map(shown)).toEqual([
      // The chat's glue: the toast click's event, and the taskbar badge from the unread total.
      ["plugin:event|listen", { event: "chat-notification-open", handler: expect.any(Number) }],
      ["set_unread_badge", { count: 0 }],
      ["track_launcher_event", { eventName: "open" }],
      ["check_launcher_update"],
      ["check_server_status"],
      ["fetch_news", { lang: "en" }],
      ["plugin:event|listen", { event: "update-progress", handler: expect.any(Number) }],
      ["plugin:event|listen", { event: "game-exited", handler: expect.any(Number) }],
      ["plugin:event|listen", { event: "launcher-update-progress", handler: expect.any(Number) }],
      ["plugin:event|listen", { event: "notifications-updated", handler: expect.any(Number) }],
      ["plugin:event|listen", { event: "playtime-updated", handler: expect.any(Number) }],
      ["get_notification_settings"],
      ["set_active_locale", { lang: "en" }],
      ["refresh_push_feed", { lang: "en" }],
      ["plugin:window|current_monitor"],
      ["plugin:window|set_size", expect.anything()],
    ]);
    const seqOf = (cmd: string) => calls.find((c) => c.cmd === cmd)?.seq ?? -1;
    await waitForCalls(fake, "refresh_player_profiles");
    const profiles = (await fake.callsOf("refresh_player_profiles"))[0].seq;
    expect(profiles).toBeGreaterThan(seqOf("list_player_accounts"));
    expect(profiles).toBeGreaterThan(seqOf("get_player_session"));
    await page.getByRole("button", { name: "Check for updates" }).waitFor();
    await page.getByRole("button", { name: "Settings" }).waitFor();
    expect(await page.getByRole("alert").count()).toBe(0);
    expect(errors).toEqual([]);
    await page.close();
  });

  it("a game exit with a code other than 0 shows in the toast bar", async () => {
    const { page, fake } = await openMain();
    await waitForMount(fake);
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

describe("answers of an earlier request", () => {
  it("a news answer for the language before a change is dropped", async () => {
    const { page, fake } = await openMain({ hold: ["fetch_news"] });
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
