// The header's account menu in Chromium against the fake back end: what it lists, switching,
// removing, copying the player id, signing out, the keyboard, and Public Test without accounts.
import { describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import {
  ASTER,
  NAMELESS,
  accountButton,
  bell,
  entry,
  headerSignIn,
  openWithAccounts,
  toastBar,
} from "./accounts-fixtures";
import { waitForCalls } from "./main-fixtures";

const menu = (page: Page) => page.getByRole("menu", { name: "Account" });
const item = (page: Page, name: string) => menu(page).getByRole("menuitem", { name, exact: true });

async function openMenu(page: Page) {
  await accountButton(page).click();
  await menu(page).waitFor();
}

describe("account menu", () => {
  it("lists the saved accounts; one without a nickname shows as # and its id", async () => {
    const { page } = await openWithAccounts(NAMELESS, [NAMELESS, ASTER]);
    await accountButton(page).getByText("#1234").waitFor();
    await openMenu(page);
    const names = await menu(page)
      .getByRole("menuitem")
      .evaluateAll((items) => items.map((el) => el.getAttribute("aria-label") ?? el.textContent));
    expect(names).toEqual([
      "#1234Active",
      "Remove account #1234",
      "Aster#1001",
      "Remove account #1001",
      "Copy player ID",
      "Add account",
      "Sign out",
    ]);
    expect(await menu(page).getByText("Saved accounts").count()).toBe(1);
    // The active row does nothing, and the menu stays open.
    await menu(page).getByRole("menuitem", { name: "#1234 Active" }).click();
    expect(await menu(page).isVisible()).toBe(true);
    await page.close();
  });

  it("switches to another saved account, and the account change follows", async () => {
    const { page, fake } = await openWithAccounts(ASTER, [ASTER, NAMELESS], {
      answers: { switch_player_account: NAMELESS },
    });
    await openMenu(page);
    await fake.setAnswer("list_player_accounts", [entry(NAMELESS, true), entry(ASTER, false)]);
    await fake.setAnswer("refresh_player_profiles", [entry(NAMELESS, true), entry(ASTER, false)]);
    await item(page, "#1234").click();
    await accountButton(page).getByText("#1234").waitFor();
    expect(await menu(page).count()).toBe(0);
    expect((await fake.callsOf("switch_player_account")).map((c) => c.args)).toEqual([
      { playerId: 1234 },
    ]);
    await waitForCalls(fake, "refresh_player_profiles", 2);
    expect((await fake.callsOf("set_unread_badge")).map((c) => c.args)).toContainEqual({
      count: 0,
    });
    await page.close();
  });

  it.each<[string, string, string]>([
    ["switch", "switch_player_account", "#1234"],
    ["remove", "remove_player_account", "Remove account #1234"],
  ])("a failed %s reaches the toast bar and changes nothing", async (_, cmd, name) => {
    const refusal = "account is not available for this branch";
    const { page, fake } = await openWithAccounts(ASTER, [ASTER, NAMELESS], {
      rejections: { [cmd]: refusal },
    });
    await openMenu(page);
    await item(page, name).click();
    await toastBar(page).getByText(refusal).waitFor();
    expect(await accountButton(page).textContent()).toBe("Aster");
    expect(await fake.callsOf("list_player_accounts")).toHaveLength(1);
    await page.close();
  });

  it("removing another account still runs the whole account change", async () => {
    const { page, fake } = await openWithAccounts(ASTER, [ASTER, NAMELESS], {
      answers: { remove_player_account: ASTER },
    });
    await openMenu(page);
    await fake.setAnswer("list_player_accounts", [entry(ASTER, true)]);
    await fake.setAnswer("refresh_player_profiles", [entry(ASTER, true)]);
    await item(page, "Remove account #1234").click();
    await waitForCalls(fake, "refresh_player_profiles", 2);
    expect((await fake.callsOf("remove_player_account")).map((c) => c.args)).toEqual([
      { playerId: 1234 },
    ]);
    await waitForCalls(fake, "list_player_accounts", 2);
    await openMenu(page);
    await menu(page).getByText("Aster").waitFor();
    expect(await menu(page).getByText("#1234").count()).toBe(0);
    await page.close();
  });

  it("copies the player id to the clipboard", async () => {
    const { page } = await openWithAccounts(ASTER);
    await page.context().grantPermissions(["clipboard-read", "clipboard-write"]);
    await openMenu(page);
    await item(page, "Copy player ID").click();
    await toastBar(page).getByText("Player ID copied").waitFor();
    expect(await page.evaluate(() => navigator.clipboard.readText())).toBe("1001");
    await page.close();
  });

  it.each<[string, string | null]>([
    ["signs out", null],
    ["shows nothing when signing out fails", "I/O error: vault locked"],
  ])("sign out %s", async (_, refusal) => {
    const { page, fake } = await openWithAccounts(ASTER, [ASTER], {
      answers: { player_logout: null },
      rejections: refusal ? { player_logout: refusal } : {},
    });
    await openMenu(page);
    await fake.setAnswer("list_player_accounts", []);
    await fake.setAnswer("refresh_player_profiles", []);
    await item(page, "Sign out").click();
    await waitForCalls(fake, "player_logout");
    if (refusal === null) {
      await headerSignIn(page).waitFor();
      await waitForCalls(fake, "list_player_accounts", 2);
    } else {
      await menu(page).waitFor({ state: "detached" });
      expect(await accountButton(page).textContent()).toBe("Aster");
      expect(await toastBar(page).textContent()).toBe("");
      expect(await fake.callsOf("refresh_player_profiles")).toHaveLength(1);
    }
    await page.close();
  });

  it("opens from the keyboard; Escape closes only the menu and gives the focus back", async () => {
    const { page } = await openWithAccounts(ASTER, [ASTER, NAMELESS]);
    await accountButton(page).focus();
    await page.keyboard.press("Enter");
    await menu(page).waitFor();
    const focusedText = () => page.evaluate(() => document.activeElement?.textContent ?? "");
    expect(await focusedText()).toBe("Aster#1001Active");
    await page.keyboard.press("ArrowDown");
    expect(await page.evaluate(() => document.activeElement?.getAttribute("aria-label"))).toBe(
      "Remove account #1001",
    );
    await page.keyboard.press("ArrowUp");
    await page.keyboard.press("ArrowUp");
    expect(await focusedText()).toBe("Sign out");
    await page.keyboard.press("Tab");
    expect(await focusedText()).toBe("Aster#1001Active");
    await page.keyboard.press("Escape");
    await menu(page).waitFor({ state: "detached" });
    expect(await focusedText()).toBe("Aster");

    // "Add account" opens the dialog; Escape closes the dialog alone, back to the account button.
    await page.keyboard.press("Enter");
    await item(page, "Add account").click();
    const dialog = page.getByRole("dialog", { name: "Sign in" });
    await dialog.waitFor();
    await page.keyboard.press("Escape");
    await dialog.waitFor({ state: "detached" });
    expect(await menu(page).count()).toBe(0);
    expect(await focusedText()).toBe("Aster");

    // A press outside closes the menu.
    await openMenu(page);
    await page.mouse.click(20, 400);
    await menu(page).waitFor({ state: "detached" });
    await page.close();
  });

  it("on Public Test there is no account menu, no sign-in and no dialog", async () => {
    const { page, fake } = await openWithAccounts(ASTER, [ASTER], {
      answers: { get_branch: "public_test" },
    });
    await waitForCalls(fake, "get_branch");
    await page.getByText("PUBLIC TEST").first().waitFor();
    expect(await accountButton(page).count()).toBe(0);
    expect(await headerSignIn(page).count()).toBe(0);
    await bell(page).click();
    const panel = page.getByRole("dialog", { name: "Notifications" });
    await panel.waitFor();
    expect(await panel.getByText("Sign in to get alerts").count()).toBe(0);
    expect(await page.getByRole("dialog", { name: "Sign in" }).count()).toBe(0);
    await page.close();
  });
});
