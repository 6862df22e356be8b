// The header's bell in Chromium against the fake back end: the unread count, acknowledging on
// opening, clearing, the feed's order and cap, its time texts and colours, and the feed load's
// 20 s limit under the page clock.
import { describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import {
  ASTER,
  bell,
  bellBadge,
  openWithAccounts,
  pushItem,
  settings,
  toastBar,
} from "./accounts-fixtures";
import { waitForCalls } from "./main-fixtures";

const panel = (page: Page) => page.getByRole("dialog", { name: "Notifications" });
const titles = (page: Page) => panel(page).locator("li p:first-child").allTextContents();
const badgeIs = (page: Page, text: string) =>
  page.waitForFunction(
    (t) => document.querySelector('[data-testid="bell-badge"]')?.textContent === t,
    text,
  );

describe("notifications panel", () => {
  it("counts 3, 7 and 5 above mark 0, acknowledges 7 on opening and clears up to 7", async () => {
    const { page, fake } = await openWithAccounts(ASTER, [ASTER], {
      answers: { refresh_push_feed: [pushItem(3), pushItem(7), pushItem(5)] },
    });
    await badgeIs(page, "3");
    await bell(page).click();
    await panel(page).waitFor();
    expect(await titles(page)).toEqual(["Alert 7", "Alert 5", "Alert 3"]);
    await bellBadge(page).waitFor({ state: "detached" });
    expect((await fake.callsOf("ack_push_seen")).map((c) => c.args)).toEqual([{ id: 7 }]);

    // Closing and opening again with nothing new acknowledges nothing.
    await bell(page).click();
    await panel(page).waitFor({ state: "detached" });
    await bell(page).click();
    await panel(page).waitFor();

    await panel(page).getByRole("button", { name: "Clear notifications" }).click();
    await panel(page).getByText("You're all caught up").waitFor();
    await panel(page).getByText("Game news and event alerts will show up here.").waitFor();
    expect((await fake.callsOf("clear_push_notifications")).map((c) => c.args)).toEqual([
      { id: 7 },
    ]);
    expect(await fake.callsOf("ack_push_seen")).toHaveLength(1);
    expect(await panel(page).getByRole("button", { name: "Clear notifications" }).count()).toBe(0);
    // New items that arrive while the panel is open count as unread.
    await fake.emit("notifications-updated", [pushItem(8)]);
    await badgeIs(page, "1");
    expect(await panel(page).isVisible()).toBe(true);
    await page.close();
  });

  it("keeps the 50 highest of 60 items; a pushed item replaces the one of its id", async () => {
    const sixty = Array.from({ length: 60 }, (_, i) => pushItem(i + 1));
    const { page, fake } = await openWithAccounts(ASTER, [ASTER], {
      answers: { refresh_push_feed: sixty, get_notification_settings: settings(20) },
    });
    await badgeIs(page, "40");
    await fake.emit("notifications-updated", [pushItem(60, { title: "Alert 60, again" })]);
    await bell(page).click();
    await panel(page).waitFor();
    const shown = await titles(page);
    expect(shown).toHaveLength(50);
    expect(shown[0]).toBe("Alert 60, again");
    expect(shown[1]).toBe("Alert 59");
    expect(shown[49]).toBe("Alert 11");
    expect((await fake.callsOf("ack_push_seen")).map((c) => c.args)).toEqual([{ id: 60 }]);
    await page.close();
  });

  it("a refused clear is shown, and the mark and the feed are read again", async () => {
    const { page, fake } = await openWithAccounts(ASTER, [ASTER], {
      answers: { refresh_push_feed: [pushItem(3), pushItem(7)] },
      rejections: { clear_push_notifications: "I/O error: disk full" },
    });
    await badgeIs(page, "2");
    await bell(page).click();
    await panel(page).getByRole("button", { name: "Clear notifications" }).click();
    await toastBar(page).getByText("I/O error: disk full").waitFor();
    await waitForCalls(fake, "refresh_push_feed", 2);
    await waitForCalls(fake, "get_notification_settings", 2);
    await panel(page).getByText("Alert 7").waitFor();
    expect(await titles(page)).toEqual(["Alert 7", "Alert 3"]);
    await page.close();
  });

  it("shows each item's age and its category's colour", async () => {
    const now = new Date("2026-03-10T12:00:00Z");
    const { page } = await openWithAccounts(
      ASTER,
      [ASTER],
      {
        answers: {
          refresh_push_feed: [
            pushItem(6, { created_at: "2026-03-10T11:59:30Z", category: "friend_request" }),
            pushItem(5, { created_at: "2026-03-10T11:55:00Z", category: "auction_sold" }),
            pushItem(4, { created_at: "2026-03-10T09:00:00Z", category: "lottery_win" }),
            pushItem(3, { created_at: "2026-03-08T12:00:00Z", category: "unknown_kind" }),
            pushItem(2, { created_at: "yesterday", category: null }),
          ],
        },
      },
      { pausedAt: now },
    );
    await bell(page).click();
    await panel(page).waitFor();
    const rows = await panel(page)
      .locator("li")
      .evaluateAll((items) =>
        items.map((li) => [
          li.querySelector("span + div span")?.textContent,
          getComputedStyle(li.querySelector('[data-testid="category-dot"]')!).backgroundColor,
        ]),
      );
    expect(rows).toEqual([
      ["now", "rgb(205, 100, 250)"],
      ["5m", "rgb(255, 108, 45)"],
      ["3h", "rgb(28, 210, 254)"],
      ["2d", "rgb(132, 74, 203)"],
      ["", "rgb(132, 74, 203)"],
    ]);
    await page.close();
  });

  it("signed out, it offers sign-in; Escape closes it back to the bell", async () => {
    const { page } = await openWithAccounts(null);
    await bell(page).focus();
    await page.keyboard.press("Enter");
    await panel(page).waitFor();
    await page.keyboard.press("Escape");
    await panel(page).waitFor({ state: "detached" });
    expect(await page.evaluate(() => document.activeElement?.getAttribute("aria-label"))).toBe(
      "Notifications",
    );
    await page.keyboard.press("Enter");
    await panel(page).getByText("Sign in to get alerts for your character").click();
    await panel(page).waitFor({ state: "detached" });
    await page.getByRole("dialog", { name: "Sign in" }).waitFor();
    await page.close();
  });

  it.each<[number, boolean]>([
    [19_999, true],
    [20_000, false],
  ])("a feed answer after %i ms applies: %s", async (afterMs, applies) => {
    const { page, fake } = await openWithAccounts(
      ASTER,
      [ASTER],
      { hold: ["refresh_push_feed"] },
      { pausedAt: new Date("2026-03-10T12:00:00Z") },
    );
    await waitForCalls(fake, "refresh_push_feed");
    await page.clock.runFor(afterMs);
    expect(await fake.release("refresh_push_feed", [pushItem(1), pushItem(2), pushItem(3)])).toBe(
      1,
    );
    // A pushed item after the answer: the badge counts it with the answer's items, or alone.
    await fake.emit("notifications-updated", [pushItem(4)]);
    await badgeIs(page, applies ? "4" : "1");
    await page.close();
  });
});
