// Shared pieces of the toast window's browser tests: the toast page against the fake back end
// with the page clock standing still (a card's life, its exit and the hide delay run only when a
// test moves the clock), and reads of the stack as the player sees it.
import type { Page } from "playwright-core";
import type { FakeBackendConfig } from "./fake-backend";
import type { FakeBackend } from "./helpers";
import { openPage } from "./helpers";

export interface ToastFixture {
  id?: number;
  title: string;
  body?: string;
  category?: string;
  peer_id?: number;
}

export const toast = (title: string, extra: Partial<ToastFixture> = {}): ToastFixture => ({
  id: 0,
  title,
  body: `${title} body`,
  ...extra,
});

export async function openToastPage(
  config: FakeBackendConfig = {},
): Promise<{ page: Page; fake: FakeBackend; errors: string[] }> {
  const { page, fake, errors } = await openPage("/index.html?view=toast", config, {
    pausedAt: new Date("2026-03-01T10:00:00Z"),
  });
  await page.locator('[data-view="toast"]').waitFor({ state: "attached" });
  return { page, fake, errors };
}

/** The titles of the cards on screen, oldest (top) first. */
export function cardTitles(page: Page): Promise<string[]> {
  return page.$$eval('[data-testid="toast-card"]', (cards) =>
    cards.map((c) => c.querySelector("p")!.textContent ?? ""),
  );
}

/** Waits until the stack shows exactly these titles. */
export async function stackShows(page: Page, titles: string[]): Promise<void> {
  await page.waitForFunction(
    (want) =>
      JSON.stringify(
        [...document.querySelectorAll('[data-testid="toast-card"]')].map(
          (c) => c.querySelector("p")!.textContent,
        ),
      ) === JSON.stringify(want),
    titles,
  );
}

/** The stack container's layout size, as the view measures it. */
export function stackSize(page: Page): Promise<{ width: number; height: number }> {
  return page.$eval('[data-testid="toast-stack"]', (el) => ({
    width: (el as HTMLElement).offsetWidth,
    height: (el as HTMLElement).offsetHeight,
  }));
}

/** Waits until the last size the page asked for is the stack's current one. */
export async function windowFitsStack(page: Page): Promise<void> {
  await page.evaluate(() => document.fonts.ready);
  await page.waitForFunction(() => {
    const el = document.querySelector('[data-testid="toast-stack"]') as HTMLElement;
    const last = window
      .__VANTOREL_FAKE__!.calls.filter((c) => c.cmd === "show_toast_window")
      .at(-1);
    return (
      last !== undefined &&
      last.args!.width === el.offsetWidth &&
      last.args!.height === el.offsetHeight
    );
  });
}

/** Moves the page clock on; timers and animation frames due meanwhile run. */
export function advance(page: Page, ms: number): Promise<void> {
  return page.clock.runFor(ms);
}

/** Waits until the hand-shake has ended (whatever its outcome). */
export async function viewReady(page: Page): Promise<void> {
  await page.locator('[data-view="toast"][data-ready="true"]').waitFor({ state: "attached" });
}

/** Lets the cards on screen take their first frame, so they slide in and their bars run. */
export async function letCardsEnter(page: Page): Promise<void> {
  await advance(page, 16);
  await page.waitForFunction(() =>
    [...document.querySelectorAll('[data-testid="toast-card"]')].every(
      (c) => c.getAttribute("data-entered") === "true",
    ),
  );
}
