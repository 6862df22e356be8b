// The account change in Chromium against the fake back end: what it resets at once, what it
// loads, and that answers for an account the player has already left change nothing.
import { describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import {
  ASTER,
  NAMELESS,
  accountButton,
  bellBadge,
  entry,
  headerSignIn,
  openWithAccounts,
  pushItem,
  settings,
} from "./accounts-fixtures";
import type { FakeBackend } from "./helpers";
import { waitForCalls } from "./main-fixtures";

const ARTICLE = {
  id: 9,
  title: "Aster's private news",
  content_html: "<p>x</p>",
  image_path: null,
  created_at: "2026-03-01T00:00:00Z",
};

/**
 * Signs in through the login dialog, opened from the header's offer or, while the header does
 * not know yet who is signed in (and so offers nothing), from the settings drawer.
 */
async function signIn(page: Page, from: "header" | "drawer" = "header") {
  if (from === "header") {
    await headerSignIn(page).click();
  } else {
    await page.getByRole("button", { name: "Settings" }).click();
    await page
      .getByRole("dialog", { name: "Settings" })
      .getByRole("button", { name: "Sign in", exact: true })
      .click();
  }
  const dialog = page.getByRole("dialog", { name: "Sign in" });
  await dialog.getByLabel("Email").fill("a@b.c");
  await dialog.getByLabel("Password").fill("pw");
  await dialog.getByLabel("Password").press("Enter");
  await dialog.waitFor({ state: "detached" });
}

async function holdAll(fake: FakeBackend, cmds: readonly string[], hold: boolean) {
  for (const cmd of cmds) await fake.setHold(cmd, hold);
}

/** Held calls of cmd, waited for. */
async function waitHeld(fake: FakeBackend, cmd: string, count: number) {
  await fake.page.waitForFunction(
    ([c, n]) =>
      window.__VANTOREL_FAKE__!.calls.filter((x) => x.cmd === c && x.state === "held").length >= n,
    [cmd, count] as const,
  );
}

/**
 * A pushed item shows in the badge as exactly one unread item only when nothing else landed in
 * the feed: the answers released before it have been handled by then.
 */
async function expectOnlyPushedItem(page: Page, fake: FakeBackend) {
  await fake.emit("notifications-updated", [pushItem(500)]);
  await page.waitForFunction(
    () => document.querySelector('[data-testid="bell-badge"]')?.textContent === "1",
  );
}

const CHANGE_LOADS = [
  "list_player_accounts",
  "get_notification_settings",
  "refresh_push_feed",
  "fetch_news",
] as const;

describe("account change", () => {
  it("resets at once, loads the account's list, mark, feed and news, then its nicknames", async () => {
    const { page, fake } = await openWithAccounts(null, [], {
      answers: { player_login: ASTER, refresh_push_feed: [pushItem(1)] },
    });
    await bellBadge(page).waitFor();
    await holdAll(fake, [...CHANGE_LOADS, "refresh_player_profiles"], true);
    const before = (await fake.calls()).length;
    await signIn(page);
    await accountButton(page).getByText("Aster").waitFor();
    // The previous feed went at once, before any load answered.
    await bellBadge(page).waitFor({ state: "detached" });
    for (const cmd of CHANGE_LOADS) await waitHeld(fake, cmd, 1);
    const calls = (await fake.calls()).slice(before);
    expect(calls.find((c) => c.cmd === "set_unread_badge")?.args).toEqual({ count: 0 });
    expect(calls.find((c) => c.cmd === "refresh_push_feed")?.args).toEqual({ lang: "en" });
    expect(calls.find((c) => c.cmd === "fetch_news")?.args).toEqual({ lang: "en" });
    expect(calls.filter((c) => c.cmd === "refresh_player_profiles")).toHaveLength(0);

    await fake.release("list_player_accounts", [entry(ASTER, true)]);
    await fake.release("refresh_push_feed", [pushItem(3), pushItem(8), pushItem(5)]);
    await fake.release("fetch_news", [ARTICLE]);
    // Released last: the sign-in toast's read waits on it too.
    await fake.release("get_notification_settings", settings(5));
    await page.waitForFunction(
      () => document.querySelector('[data-testid="bell-badge"]')?.textContent === "1",
    );
    await waitHeld(fake, "refresh_player_profiles", 1);
    await fake.release("refresh_player_profiles", [
      { ...entry(ASTER, true), nickname: "Aster Prime" },
    ]);
    await accountButton(page).getByText("Aster Prime").waitFor();
    await page.close();
  });

  it("a sign-out before the sign-in's loads answer leaves no trace of the account", async () => {
    const { page, fake } = await openWithAccounts(null, [], {
      answers: { player_login: ASTER, player_logout: null },
    });
    await holdAll(fake, CHANGE_LOADS, true);
    await signIn(page);
    await accountButton(page).getByText("Aster").waitFor();
    for (const cmd of CHANGE_LOADS) await waitHeld(fake, cmd, 1);

    // The sign-out's own loads answer at once, for nobody.
    await holdAll(fake, CHANGE_LOADS, false);
    await accountButton(page).click();
    await page.getByRole("menuitem", { name: "Sign out" }).click();
    await headerSignIn(page).waitFor();
    await waitForCalls(fake, "refresh_player_profiles", 2);
    const profileCalls = (await fake.callsOf("refresh_player_profiles")).length;

    // Now the sign-in's loads answer, with Aster's list, feed, mark and news.
    await fake.release("list_player_accounts", [entry(ASTER, true)]);
    await fake.release("refresh_push_feed", [pushItem(1), pushItem(2), pushItem(3)]);
    await fake.release("fetch_news", [ARTICLE]);
    await fake.release("get_notification_settings", settings(0));
    await expectOnlyPushedItem(page, fake);
    expect(await headerSignIn(page).isVisible()).toBe(true);
    expect(await accountButton(page).count()).toBe(0);
    expect(await page.getByText("Signed in").count()).toBe(0);
    expect(await fake.callsOf("refresh_player_profiles")).toHaveLength(profileCalls);
    await page.close();
  });

  it("the initial account load and the first feed load apply nothing after a sign-in", async () => {
    const { page, fake } = await openWithAccounts(null, [], {
      answers: { player_login: ASTER },
      hold: ["get_player_session", "list_player_accounts", "refresh_push_feed"],
    });
    await waitHeld(fake, "get_player_session", 1);
    await waitHeld(fake, "refresh_push_feed", 1);
    await holdAll(fake, ["get_player_session", "list_player_accounts", "refresh_push_feed"], false);
    await fake.setAnswer("list_player_accounts", [entry(ASTER, true)]);
    await fake.setAnswer("refresh_player_profiles", [entry(ASTER, true)]);
    // The session is still to come: the header holds an empty slot, not an offer to sign in.
    expect(await headerSignIn(page).count()).toBe(0);
    await signIn(page, "drawer");
    await accountButton(page).getByText("Aster").waitFor();
    await waitForCalls(fake, "refresh_player_profiles");

    // The start-up's answers, about another account, come only now.
    await fake.release("get_player_session", NAMELESS);
    await fake.release("list_player_accounts", [entry(NAMELESS, true)]);
    await fake.release("refresh_push_feed", [pushItem(1), pushItem(2)]);
    await expectOnlyPushedItem(page, fake);
    expect(await accountButton(page).textContent()).toBe("Aster");
    await accountButton(page).click();
    expect(await page.getByRole("menu").getByText("#1234").count()).toBe(0);
    expect(await fake.callsOf("refresh_player_profiles")).toHaveLength(1);
    await page.close();
  });
});
