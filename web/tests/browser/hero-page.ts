// The hero card's browser tests: the built main page against the fake back end, and the card's
// visible state read in one go.
import type { Page } from "playwright-core";
import { expect } from "vitest";
import type { FakeBackendConfig } from "./fake-backend";
import type { FakeBackend } from "./helpers";
import { openPage } from "./helpers";
import { HERO_ANSWERS } from "./hero-fixtures";
import { FIRST_FRAME_CAP_MS, FIRST_FRAME_COMMANDS } from "../../src/boot/firstFrameCalls";
import { waitForCalls } from "./main-fixtures";

const isFirstFrameCommand = (cmd: string) =>
  (FIRST_FRAME_COMMANDS as readonly string[]).includes(cmd);

export interface HeroPage {
  page: Page;
  fake: FakeBackend;
  errors: string[];
  close(): Promise<void>;
}

export const PAUSED_AT = new Date("2030-03-01T12:00:00Z");

/**
 * Opens the main page with the healthy answers of HERO_ANSWERS under `config`. With `paused`,
 * the page clock stands still a second after PAUSED_AT from the first script on: no time-out,
 * delay or auto-hide fires until the test moves the clock with page.clock.runFor, however slow
 * the machine is. A first-frame answer held back under the stopped clock keeps the page from
 * rendering until the first-render cap has passed: the clock is moved past it.
 */
export async function openHeroPage(
  config: FakeBackendConfig = {},
  options: { paused?: boolean; locale?: string } = {},
): Promise<HeroPage> {
  const { page, fake, errors } = await openPage(
    "/index.html",
    { ...config, answers: { ...HERO_ANSWERS, ...(config.answers ?? {}) } },
    {
      locale: options.locale,
      pausedAt: options.paused ? new Date(PAUSED_AT.getTime() + 1000) : undefined,
    },
  );
  if (options.paused && config.hold?.some((cmd) => isFirstFrameCommand(cmd))) {
    // The page renders without a held first-frame answer once the cap has passed; on the
    // stopped clock that is when the test moves it. The cap's timer is set as the calls go out.
    await waitForCalls(fake, config.hold.find(isFirstFrameCommand)!);
    await page.clock.runFor(FIRST_FRAME_CAP_MS);
  }
  await page.locator('[data-region="hero-card"]').waitFor();
  return { page, fake, errors, close: () => page.close() };
}

/** What the card shows, read in one go from the page. */
export interface CardView {
  label: string;
  enabled: boolean;
  icon: string | null;
  status: string | null;
  server: string | null;
  serverState: string | null;
  chip: string | null;
  playtime: string | null;
  /** The progress bar's filled width (a CSS width), or null while there is no bar. */
  progress: string | null;
}

/** Runs in the page: the card's visible state. */
export function readCardInPage(): CardView {
  const card = document.querySelector('[data-region="hero-card"]');
  if (!card) throw new Error("no hero card");
  const q = (id: string) => card.querySelector<HTMLElement>(`[data-testid="${id}"]`);
  const button = q("hero-action") as HTMLButtonElement;
  const bar = card.querySelector('[role="progressbar"]');
  const icon = button.querySelector(".animate-spin")
    ? "spinner"
    : button.querySelector(".animate-ping")
      ? "running"
      : (button
          .querySelector("svg")
          ?.getAttribute("class")
          ?.match(/lucide-(play|download)\b/)?.[1] ?? null);
  return {
    label: button.textContent ?? "",
    enabled: !button.disabled,
    icon,
    status: q("hero-status")?.textContent ?? null,
    server: q("hero-server")?.textContent ?? null,
    serverState: q("hero-server")?.getAttribute("data-state") ?? null,
    chip: q("hero-branch-chip")?.textContent ?? null,
    playtime: q("hero-playtime")?.textContent ?? null,
    progress: bar ? (q("hero-progress-fill")?.style.width ?? null) : null,
  };
}

export const readCard = (page: Page) => page.evaluate(readCardInPage);

/** Waits until the card shows at least `expected`. */
export async function cardShows(page: Page, expected: Partial<CardView>): Promise<void> {
  await expect.poll(() => readCard(page), { timeout: 20_000 }).toMatchObject(expected);
}

/** Waits until the toast bar shows `text` as plain text: an element holding exactly it, no markup. */
export async function toastShowsText(page: Page, text: string): Promise<void> {
  await expect
    .poll(
      () =>
        page.evaluate((t) => {
          const holders = [...document.querySelectorAll('[role="status"] *')].filter(
            (el) => el.textContent === t,
          );
          return holders.some((el) => el.children.length === 0);
        }, text),
      { timeout: 20_000 },
    )
    .toBe(true);
}

/** The telemetry event names the page sent so far. */
export async function telemetry(fake: FakeBackend): Promise<string[]> {
  return (await fake.callsOf("track_launcher_event")).map(
    (c) => (c.args as { eventName: string }).eventName,
  );
}
