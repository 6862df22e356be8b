// The sign-in dialog in Chromium against the fake back end: what it sends, how it words a
// refusal on each branch, what it leaves behind when it closes, and the sign-in toasts.
import { describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import {
  ASTER,
  accountButton,
  headerSignIn,
  openWithAccounts,
  settings,
  toastBar,
} from "./accounts-fixtures";
import { waitForCalls } from "./main-fixtures";

const dialog = (page: Page) => page.getByRole("dialog", { name: "Sign in" });
const BRANCH_MESSAGE =
  "Invalid credentials for this branch. Use an account that exists on this server.";

async function openDialog(page: Page) {
  await headerSignIn(page).click();
  await dialog(page).waitFor();
}

async function fill(page: Page, email: string, password: string) {
  await dialog(page).getByLabel("Email").fill(email);
  await dialog(page).getByLabel("Password").fill(password);
}

describe("sign-in dialog", () => {
  it("sends the e-mail trimmed and the password exactly as typed, then signs in", async () => {
    const { page, fake } = await openWithAccounts(null, [], {
      answers: { player_login: ASTER },
    });
    await openDialog(page);
    const submit = dialog(page).getByRole("button", { name: "Sign in", exact: true });
    expect(await submit.isDisabled()).toBe(true);
    await fill(page, "  a@b.c ", "  p w  ");
    await fake.setAnswer("list_player_accounts", [{ ...ASTER, active: true }]);
    await dialog(page).getByLabel("Password").press("Enter");
    await dialog(page).waitFor({ state: "detached" });
    expect((await fake.callsOf("player_login")).map((c) => c.args)).toEqual([
      { email: "a@b.c", password: "  p w  " },
    ]);
    await accountButton(page).getByText("Aster").waitFor();
    await toastBar(page).getByText("Signed in — alerts on for Aster").waitFor();
    expect((await fake.callsOf("track_launcher_event")).map((c) => c.args)).toContainEqual({
      eventName: "sign_in",
    });
    // The page keeps no password: the dialog's fields are gone with it.
    expect(await page.locator('input[type="password"]').count()).toBe(0);
    await page.close();
  });

  it.each<[string, string, string]>([
    ["prod", "invalid email or password", "invalid email or password"],
    ["test", "invalid email or password", BRANCH_MESSAGE],
    ["dev", "Invalid Email Or Password", BRANCH_MESSAGE],
    ["test", "HTTP error: operation timed out", "HTTP error: operation timed out"],
  ])("on %s, the refusal %j reads %j", async (branch, refusal, shown) => {
    const { page, fake } = await openWithAccounts(null, [], {
      answers: { get_branch: branch, is_dev_mode_available: true, is_dev_mode_unlocked: true },
      rejections: { player_login: refusal },
    });
    await waitForCalls(fake, "get_branch");
    await openDialog(page);
    if (branch !== "prod") {
      const notice =
        branch === "test" ? "Internal Test uses separate" : "You are signing in to the Dev";
      await dialog(page).getByText(notice).waitFor();
    }
    await fill(page, "a@b.c", "wrong");
    await dialog(page).getByRole("button", { name: "Sign in", exact: true }).click();
    const line = dialog(page).getByRole("alert");
    await line.waitFor();
    expect(await line.textContent()).toBe(shown);
    await waitEnabledSubmit(page);

    // Reopened after the failure: empty, with no error.
    await dialog(page).getByRole("button", { name: "Close" }).click();
    await dialog(page).waitFor({ state: "detached" });
    await openDialog(page);
    expect(await dialog(page).getByLabel("Email").inputValue()).toBe("");
    expect(await dialog(page).getByLabel("Password").inputValue()).toBe("");
    expect(await dialog(page).getByRole("alert").count()).toBe(0);
    await page.close();
  });

  it("takes no second submit while one is under way", async () => {
    const { page, fake } = await openWithAccounts(null, [], { hold: ["player_login"] });
    await openDialog(page);
    await fill(page, "a@b.c", "pw");
    await dialog(page).getByLabel("Password").press("Enter");
    await dialog(page).getByRole("button", { name: "Signing in…" }).waitFor();
    await dialog(page).getByLabel("Password").press("Enter");
    await waitForCalls(fake, "player_login");
    expect(await dialog(page).getByRole("button", { name: "Signing in…" }).isDisabled()).toBe(true);
    expect(await fake.release("player_login", ASTER)).toBe(1);
    await dialog(page).waitFor({ state: "detached" });
    expect(await fake.callsOf("player_login")).toHaveLength(1);
    await page.close();
  });

  it("has labelled fields, keeps the focus inside, and Escape closes it back to its opener", async () => {
    const { page } = await openWithAccounts(null);
    await headerSignIn(page).focus();
    await page.keyboard.press("Enter");
    await dialog(page).waitFor();
    const email = dialog(page).getByLabel("Email");
    const password = dialog(page).getByLabel("Password");
    expect(await email.getAttribute("type")).toBe("email");
    expect(await email.getAttribute("autocomplete")).toBe("username");
    expect(await password.getAttribute("type")).toBe("password");
    expect(await password.getAttribute("autocomplete")).toBe("off");
    expect(await page.evaluate(() => document.activeElement?.getAttribute("type"))).toBe("email");
    await fill(page, "a@b.c", "secret");
    // Tab cycles through the dialog's controls and never leaves it.
    for (let i = 0; i < 6; i++) {
      await page.keyboard.press("Tab");
      expect(await page.evaluate(() => !!document.activeElement?.closest('[role="dialog"]'))).toBe(
        true,
      );
    }
    await page.keyboard.press("Escape");
    await dialog(page).waitFor({ state: "detached" });
    expect(await page.evaluate(() => document.activeElement?.textContent)).toBe("Sign in");
    // Reopened, the password typed before is gone.
    await page.keyboard.press("Enter");
    await dialog(page).waitFor();
    expect(await dialog(page).getByLabel("Password").inputValue()).toBe("");
    // A click on the backdrop closes it too.
    await page.mouse.click(10, 700);
    await dialog(page).waitFor({ state: "detached" });
    await page.close();
  });

  it("with desktop alerts off, the sign-in toast offers to turn them on", async () => {
    const { page, fake } = await openWithAccounts(null, [], {
      answers: { player_login: ASTER, get_notification_settings: settings(0, false) },
    });
    await openDialog(page);
    await fill(page, "a@b.c", "pw");
    await dialog(page).getByLabel("Password").press("Enter");
    await toastBar(page).getByText("Signed in as Aster — desktop alerts are off.").waitFor();
    await toastBar(page).getByRole("button", { name: "Turn on desktop alerts" }).click();
    await toastBar(page).getByText("Desktop alerts on").waitFor();
    await waitForCalls(fake, "notify_alerts_enabled");
    expect((await fake.callsOf("set_notifications_enabled")).map((c) => c.args)).toEqual([
      { enabled: true },
    ]);
    expect((await fake.callsOf("notify_alerts_enabled")).map((c) => c.args)).toEqual([
      {
        title: "Notifications are on",
        body: "You'll get friend messages and game alerts like this.",
      },
    ]);
    await page.close();
  });
});

async function waitEnabledSubmit(page: Page) {
  await page.waitForFunction(
    () =>
      !(document.querySelector('[role="dialog"] button[type="submit"]') as HTMLButtonElement)
        .disabled,
  );
}
