// Shared set-up of the main view's browser tests: the built page against the fake back end,
// answering like a healthy launcher on the Live branch unless a test says otherwise.
import type { Page } from "playwright-core";
import type { FakeBackendConfig } from "./fake-backend";
import type { FakeBackend, PageOptions } from "./helpers";
import { openPage } from "./helpers";

export const UP_TO_DATE = {
  kind: "up_to_date",
  installed_version: "1.4.0",
  installed_path: "/games/Vantorel/Game",
  checked_at: "2026-03-01T10:00:00Z",
  manifest: {
    version: "1.4.0",
    platform: "windows-x64",
    url: "https://downloads.example.invalid/vantorel-1.4.0.zip",
    size_bytes: 1024,
    sha256: "0".repeat(64),
    changelog_html: "",
    published_at: "2026-02-20T00:00:00Z",
    filename: null,
    branch: "prod",
  },
};

export const LAUNCHER_UPDATE = {
  version: "0.6.0",
  current_version: "0.5.12",
  notes: "",
  date: null,
};

export const HEALTHY: Record<string, unknown> = {
  check_for_update: UP_TO_DATE,
  check_launcher_update: null,
  check_server_status: {
    online: true,
    branch: "prod",
    host: "play.example.invalid",
    player_count: 128,
    stale: false,
  },
  get_branch: "prod",
  is_dev_mode_available: false,
  is_dev_mode_unlocked: false,
  get_platform: "windows-x64",
  get_playtime_stats: { total_seconds: 0, last_played_at: null },
  fetch_news: [],
  "plugin:window|current_monitor": {
    name: "screen",
    position: { x: 0, y: 0 },
    size: { width: 1920, height: 1080 },
    scaleFactor: 1,
  },
};

/** Opens the main view with the healthy answers overlaid by `config`. */
export async function openMain(config: FakeBackendConfig = {}, options: PageOptions = {}) {
  return openPage(
    "/index.html",
    { ...config, answers: { ...HEALTHY, ...(config.answers ?? {}) } },
    options,
  );
}

export async function dispatchFocus(page: Page): Promise<void> {
  await page.evaluate(() => window.dispatchEvent(new Event("focus")));
}

/**
 * Waits until `cmd` has been called `count` times, polling from the test's side: unlike
 * page.waitForFunction this also works while the page clock is paused.
 */
export async function waitForCalls(
  fake: FakeBackend,
  cmd: string,
  count = 1,
  timeoutMs = 15_000,
): Promise<void> {
  const end = Date.now() + timeoutMs;
  for (;;) {
    const n = (await fake.callsOf(cmd)).length;
    if (n >= count) return;
    if (Date.now() > end) throw new Error(`${cmd} called ${n} times, waited for ${count}`);
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}

/**
 * Waits until the main view has mounted: its mount effects run in one go, so once the telemetry
 * "open" has gone out, so have all its mount calls, and its event listeners are registered.
 * (The first-frame calls go out before the view renders: they are no sign of it.)
 */
export function waitForMount(fake: FakeBackend, timeoutMs = 15_000): Promise<void> {
  return waitForCalls(fake, "track_launcher_event", 1, timeoutMs);
}

/** Waits, polling from the test's side, until the named button is enabled. */
export async function waitEnabled(page: Page, name: string, timeoutMs = 15_000): Promise<void> {
  const button = page.getByRole("button", { name, exact: true });
  const end = Date.now() + timeoutMs;
  while (await button.isDisabled()) {
    if (Date.now() > end) throw new Error(`button ${name} stayed disabled`);
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
}
