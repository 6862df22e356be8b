// Shared set-up of the settings drawer's browser tests: the main page against the fake back end
// with the drawer opened from the gear, and the locators its tests read.
import type { Locator, Page } from "playwright-core";
import type { FakeBackendConfig } from "./fake-backend";
import type { FakeBackend, PageOptions } from "./helpers";
import { openMain, waitForCalls } from "./main-fixtures";

export const NOTIFICATIONS_ON = {
  notifications_enabled: true,
  launch_at_login: false,
  close_to_tray: true,
  muted_categories: [],
  last_acked_push_id: 0,
  cleared_push_floor_id: 0,
};

/** Developer mode available and unlocked, on the given branch. */
export function developer(branch: string): Record<string, unknown> {
  return { is_dev_mode_available: true, is_dev_mode_unlocked: true, get_branch: branch };
}

export interface SettingsPage {
  page: Page;
  fake: FakeBackend;
  errors: string[];
  drawer: Locator;
  /** The toast bar's text once it shows `text`. */
  toast(text: string): Promise<void>;
  openDrawer(): Promise<void>;
  close(): Promise<void>;
}

/** Opens the main page (healthy Live answers under `config`) and its settings drawer. */
export async function openSettings(
  config: FakeBackendConfig = {},
  options: PageOptions = {},
): Promise<SettingsPage> {
  const { page, fake, errors } = await openMain(
    {
      ...config,
      answers: { get_notification_settings: NOTIFICATIONS_ON, ...(config.answers ?? {}) },
    },
    options,
  );
  const drawer = page.getByRole("dialog", { name: "Settings" });
  const openDrawer = async () => {
    const before = (await fake.callsOf("get_notification_settings")).length;
    await page.getByRole("button", { name: "Settings" }).click();
    await drawer.waitFor();
    await waitForCalls(fake, "get_notification_settings", before + 1);
  };
  // The first developer state load has answered once the page shows what it read.
  await waitForCalls(fake, "get_branch");
  await openDrawer();
  return {
    page,
    fake,
    errors,
    drawer,
    openDrawer,
    toast: (text) => page.getByRole("status").filter({ hasText: text }).first().waitFor(),
    close: () => page.close(),
  };
}

/** The commands called after call number `seq`, in order, without the page's background calls. */
export async function commandsAfter(fake: FakeBackend, seq: number): Promise<string[]> {
  const background = new Set([
    "check_server_status",
    "plugin:window|current_monitor",
    "plugin:window|set_size",
    "plugin:window|center",
  ]);
  return (await fake.calls())
    .filter((c) => c.seq > seq && !background.has(c.cmd))
    .map((c) => c.cmd);
}

/** The sequence number of the newest call so far. */
export async function lastSeq(fake: FakeBackend): Promise<number> {
  const calls = await fake.calls();
  return calls.length ? calls[calls.length - 1].seq : 0;
}
