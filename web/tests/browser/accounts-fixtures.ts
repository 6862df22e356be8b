// Accounts and push items for the account and bell tests, and the main view opened signed in.
import type { Page } from "playwright-core";
import type { FakeBackendConfig } from "./fake-backend";
import type { PageOptions } from "./helpers";
import { openMain, waitForCalls } from "./main-fixtures";

export interface Account {
  player_id: number;
  nickname: string | null;
  branch: string;
  expires_at: number;
}

export const ASTER: Account = {
  player_id: 1001,
  nickname: "Aster",
  branch: "prod",
  expires_at: 2_000_000_000,
};
export const NAMELESS: Account = {
  player_id: 1234,
  nickname: null,
  branch: "prod",
  expires_at: 1_900_000_000,
};

export const entry = (account: Account, active: boolean) => ({ ...account, active });

export const settings = (lastAcked = 0, enabled = true) => ({
  notifications_enabled: enabled,
  launch_at_login: false,
  close_to_tray: true,
  muted_categories: [],
  last_acked_push_id: lastAcked,
  cleared_push_floor_id: 0,
});

export const pushItem = (id: number, extra: Record<string, unknown> = {}) => ({
  id,
  title: `Alert ${id}`,
  body: `Body ${id}`,
  category: null,
  created_at: "2026-03-01T09:00:00Z",
  ...extra,
});

/** The back end's answers for a branch whose active account is `current` among `saved`. */
export function signedInAnswers(
  current: Account | null,
  saved: Account[] = current ? [current] : [],
) {
  const list = saved.map((a) => entry(a, current !== null && a.player_id === current.player_id));
  return {
    get_player_session: current,
    list_player_accounts: list,
    refresh_player_profiles: list,
    get_notification_settings: settings(),
    refresh_push_feed: [],
  };
}

/**
 * The main view with these accounts, once the initial account load has answered (the profile
 * refresh is the last call of it).
 */
export async function openWithAccounts(
  current: Account | null,
  saved?: Account[],
  config: FakeBackendConfig = {},
  options: PageOptions = {},
) {
  const opened = await openMain(
    { ...config, answers: { ...signedInAnswers(current, saved), ...(config.answers ?? {}) } },
    options,
  );
  if (!config.hold?.includes("get_player_session")) {
    await waitForCalls(opened.fake, "refresh_player_profiles");
  }
  return opened;
}

/** The header's account button (the signed-in account's name). */
export const accountButton = (page: Page) => page.locator('header button[aria-haspopup="menu"]');
export const headerSignIn = (page: Page) =>
  page.locator("header").getByRole("button", { name: "Sign in", exact: true });
export const bell = (page: Page) =>
  page.getByRole("button", { name: "Notifications", exact: true });
export const bellBadge = (page: Page) => page.getByTestId("bell-badge");
export const toastBar = (page: Page) => page.getByRole("status");
