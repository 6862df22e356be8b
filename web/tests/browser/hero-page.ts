// The hero card's browser tests: the built main page against the fake back end, and the card's
// visible state read in one go.
import type { Page } from "playwright-core";
import { expect } from "vitest";
import { installFakeBackend } from "./fake-backend";
import type { FakeBackendConfig } from "./fake-backend";
import { FakeBackend, launchChromium } from "./helpers";
import type { Browser, StaticServer } from "./helpers";
import { HERO_ANSWERS } from "./hero-fixtures";

export interface HeroPage {
  page: Page;
  fake: FakeBackend;
  errors: string[];
  close(): Promise<void>;
}

export const PAUSED_AT = new Date("2030-03-01T12:00:00Z");

/**
 * Opens the main page with the healthy answers of HERO_ANSWERS under `config`. With `paused`,
 * the page runs in a Chromium of its own (the page clock belongs to the browser context) whose
 * clock stands still from the first script on: no time-out, delay or auto-hide fires until the
 * test moves the clock with page.clock.runFor, however slow the machine is.
 */
export async function openHeroPage(
  server: StaticServer,
  config: FakeBackendConfig = {},
  options: { browser?: Browser; paused?: boolean; locale?: string } = {},
): Promise<HeroPage> {
  const own = options.paused || options.locale || !options.browser;
  const browser = own
    ? await launchChromium(server.origin, { locale: options.locale })
    : options.browser!;
  const page = await browser.context.newPage();
  if (options.paused) {
    await page.clock.install({ time: PAUSED_AT });
    await page.clock.pauseAt(new Date(PAUSED_AT.getTime() + 1000));
  }
  const errors: string[] = [];
  page.on("pageerror", (err) => errors.push(String(err)));
  page.on("console", (msg) => {
    if (msg.type() === "error") errors.push(msg.text());
  });
  await page.addInitScript(installFakeBackend, {
    ...config,
    answers: { ...HERO_ANSWERS, ...(config.answers ?? {}) },
  });
  await page.goto(`${server.origin}/index.html`);
  await page.locator('[data-region="hero-card"]').waitFor();
  return {
    page,
    fake: new FakeBackend(page),
    errors,
    close: async () => {
      await page.close();
      if (own) await browser.close();
    },
  };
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
