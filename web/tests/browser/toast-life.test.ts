// A toast card's life in Chromium with the page clock standing still: the window takes the
// stack's size, each card lives six seconds with its bar, slides out, and the window is hidden
// 300 ms after the last card went, unless a new one comes first.
import { describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import type { FakeBackend } from "./helpers";
import {
  advance,
  letCardsEnter,
  openToastPage,
  stackShows,
  stackSize,
  toast,
  viewReady,
  windowFitsStack,
} from "./toast-page";

async function sizes(fake: FakeBackend) {
  return (await fake.callsOf("show_toast_window")).map((c) => c.args);
}

/** Opens a ready page with no queue and sends these toasts one by one. */
async function withToasts(...titles: string[]): Promise<{ page: Page; fake: FakeBackend }> {
  const { page, fake } = await openToastPage();
  await viewReady(page);
  for (const title of titles) await fake.emit("toast://show", toast(title));
  await stackShows(page, titles);
  await letCardsEnter(page);
  return { page, fake };
}

async function waitLeaving(page: Page, title: string) {
  await page
    .locator('[data-testid="toast-card"][data-leaving="true"]', { hasText: title })
    .waitFor({ state: "attached" });
}

describe("toast life", () => {
  it("sizes the window to the stack, 368 px wide, growing with each card", async () => {
    const { page, fake } = await withToasts("first");
    await windowFitsStack(page);
    const one = await stackSize(page);
    expect(one.width).toBe(368);

    await fake.emit("toast://show", toast("second"));
    await stackShows(page, ["first", "second"]);
    await windowFitsStack(page);
    const two = await stackSize(page);
    expect(two.width).toBe(368);
    // The second card and the 10 px gap.
    expect(two.height).toBeGreaterThan(one.height + 10);
    // Every request is a whole-pixel size that differs from the one before.
    const asked = await sizes(fake);
    for (const [i, s] of asked.entries()) {
      expect(Number.isInteger(s!.width) && Number.isInteger(s!.height)).toBe(true);
      if (i > 0) expect(s).not.toEqual(asked[i - 1]);
    }
    await page.close();
  });

  it("a card lives 6 s, leaves for 240 ms, and the empty stack hides the window 300 ms later", async () => {
    const { page, fake } = await withToasts("only");
    await windowFitsStack(page);
    const bar = page.getByTestId("toast-progress");
    expect(await bar.evaluate((el) => getComputedStyle(el).transitionDuration)).toBe("6s");

    await advance(page, 5_999 - 16);
    expect(await page.locator('[data-leaving="true"]').count()).toBe(0);
    await advance(page, 1);
    await waitLeaving(page, "only");
    expect(await bar.evaluate((el) => el.style.width)).toBe("100%");

    await advance(page, 239);
    await stackShows(page, ["only"]);
    await advance(page, 1);
    await stackShows(page, []);
    const sizedBefore = (await sizes(fake)).length;

    await advance(page, 299);
    expect(await fake.callsOf("hide_toast_window")).toHaveLength(0);
    await advance(page, 1);
    await fake.waitForCall("hide_toast_window");
    // The last card's removal asks for no size.
    expect(await sizes(fake)).toHaveLength(sizedBefore);
    await page.close();
  });

  it("dismissing one of two shrinks the window to the card left", async () => {
    const { page, fake } = await withToasts("keep", "drop");
    await windowFitsStack(page);
    const two = await stackSize(page);
    await page.getByTestId("toast-card").filter({ hasText: "drop" }).hover();
    await page.getByRole("button", { name: "Dismiss", exact: true }).last().click();
    await waitLeaving(page, "drop");
    await advance(page, 240);
    await stackShows(page, ["keep"]);
    await windowFitsStack(page);
    expect((await stackSize(page)).height).toBeLessThan(two.height);
    expect(await fake.callsOf("focus_main_from_toast")).toHaveLength(0);
    await page.close();
  });

  it("a toast that comes within 300 ms of the stack emptying keeps the window up", async () => {
    const { page, fake } = await withToasts("old");
    await advance(page, 6_000);
    await waitLeaving(page, "old");
    await advance(page, 240);
    await stackShows(page, []);
    await advance(page, 200);
    await fake.emit("toast://show", toast("new"));
    await stackShows(page, ["new"]);
    await advance(page, 1_000);
    expect(await fake.callsOf("hide_toast_window")).toHaveLength(0);
    await windowFitsStack(page);
    await page.close();
  });

  it.each([
    ["pvp_starting", "rgb(251, 113, 133)"],
    ["auction_sold", "rgb(251, 191, 36)"],
    ["wyrm_tribute", "rgb(52, 211, 153)"],
    ["lottery_win", "rgb(232, 121, 249)"],
    ["chat", "rgb(149, 89, 216)"],
    ["test", "rgb(149, 89, 216)"],
    ["Lottery_Win", "rgb(149, 89, 216)"],
    [undefined, "rgb(149, 89, 216)"],
  ])("category %s draws its bar in %s", async (category, colour) => {
    const { page, fake } = await openToastPage();
    await viewReady(page);
    await fake.emit("toast://show", toast("styled", category ? { category } : {}));
    await stackShows(page, ["styled"]);
    const bar = page.getByTestId("toast-progress");
    expect(await bar.evaluate((el) => getComputedStyle(el).backgroundColor)).toBe(colour);
    await page.close();
  });
});
