// The settings drawer's rows: verification, the notification switches, the confirmations, the
// busy rows, About, the launcher update card, and the keyboard.
import { describe, expect, it } from "vitest";
import { STATUSES } from "./hero-fixtures";
import { LAUNCHER_UPDATE, dispatchFocus, openMain, waitForCalls } from "./main-fixtures";
import { NOTIFICATIONS_ON, openSettings } from "./settings-page";

const resultLine = () => {
  const el = document.querySelector('[data-testid="verify-result"]');
  return el ? { tone: el.getAttribute("data-tone"), text: el.textContent } : null;
};

describe("verify game files", () => {
  it("shows each report in its tone until the next run or the drawer closes", async () => {
    const s = await openSettings({ hold: ["verify_install"] });
    const { page, fake, drawer } = s;
    const cases: [unknown, string, string][] = [
      [
        {
          kind: "mismatch",
          missing: ["a.pak", "b.pak"],
          wrong_size: [{ path: "c.pak", expected_bytes: 9, actual_bytes: 3 }],
        },
        "error",
        "3 file(s) missing or wrong size — please reinstall",
      ],
      [{ kind: "not_installed" }, "warn", "No install to verify"],
      [{ kind: "ok", files_checked: 214 }, "ok", "All 214 files OK"],
      [{ kind: "no_manifest" }, "warn", "Reinstall to enable file verification"],
      [{ kind: "game_dir_missing" }, "error", "Game folder is missing — please reinstall"],
    ];
    for (const [report, tone, text] of cases) {
      await drawer.getByRole("button", { name: "Verify game files" }).click();
      await drawer.getByRole("button", { name: "Checking game files…" }).waitFor();
      // A run clears the last result and shows none while it checks.
      expect(await page.evaluate(resultLine)).toBeNull();
      expect(await fake.release("verify_install", report)).toBe(1);
      await page.waitForFunction(
        (t) => document.querySelector('[data-testid="verify-result"]')?.textContent === t,
        text,
      );
      expect(await page.evaluate(resultLine)).toEqual({ tone, text });
    }
    // A failure goes to the line, not to the toast bar.
    await drawer.getByRole("button", { name: "Verify game files" }).click();
    expect(await fake.fail("verify_install", "I/O error: Permission denied (os error 13)")).toBe(1);
    await page.waitForFunction(() =>
      document.querySelector('[data-testid="verify-result"]')?.textContent?.startsWith("I/O error"),
    );
    expect(await page.evaluate(resultLine)).toMatchObject({ tone: "error" });
    expect(await page.getByRole("status").filter({ hasText: "I/O error" }).count()).toBe(1);

    await page.keyboard.press("Escape");
    await s.openDrawer();
    expect(await page.evaluate(resultLine)).toBeNull();
    await s.close();
  });
});

describe("the notification switches", () => {
  it("change at once; only turning alerts on sends the confirmation pop-up", async () => {
    const s = await openSettings();
    const { fake, drawer } = s;
    const alerts = drawer.getByRole("switch", { name: "Enable notifications" });
    const tray = drawer.getByRole("switch", { name: "Close button minimizes to tray" });
    expect(await alerts.getAttribute("aria-checked")).toBe("true");
    expect(await tray.getAttribute("aria-checked")).toBe("true");

    await alerts.click();
    expect(await alerts.getAttribute("aria-checked")).toBe("false");
    await waitForCalls(fake, "set_notifications_enabled");
    await alerts.click();
    expect(await alerts.getAttribute("aria-checked")).toBe("true");
    await waitForCalls(fake, "notify_alerts_enabled");
    await tray.click();
    await waitForCalls(fake, "set_close_to_tray");
    expect((await fake.callsOf("set_notifications_enabled")).map((c) => c.args)).toEqual([
      { enabled: false },
      { enabled: true },
    ]);
    expect((await fake.callsOf("set_close_to_tray")).map((c) => c.args)).toEqual([
      { enabled: false },
    ]);
    expect((await fake.callsOf("notify_alerts_enabled")).map((c) => c.args)).toEqual([
      {
        title: "Notifications are on",
        body: "You'll get friend messages and game alerts like this.",
      },
    ]);
    expect(await tray.getAttribute("aria-checked")).toBe("false");
    await s.close();
  });

  it("a refused change shows its text and reads the settings again", async () => {
    const s = await openSettings({
      rejections: {
        set_launch_at_login: "autostart: cannot write entry",
        set_notifications_enabled: "I/O error: disk full",
      },
    });
    const { fake, drawer } = s;
    const login = drawer.getByRole("switch", { name: "Launch at login" });
    await login.click();
    await s.toast("autostart: cannot write entry");
    await waitForCalls(fake, "get_notification_settings", 2);
    await drawer
      .page()
      .waitForFunction(
        () => document.querySelector('[role="switch"][aria-checked="false"]') !== null,
      );
    expect(await login.getAttribute("aria-checked")).toBe("false");

    // Turning alerts on fails: no confirmation pop-up; when the re-read fails too, the new value stays.
    await fake.setAnswer("get_notification_settings", {
      ...NOTIFICATIONS_ON,
      notifications_enabled: false,
    });
    await s.page.keyboard.press("Escape");
    await s.openDrawer();
    await fake.setRejection("get_notification_settings", "invalid settings JSON: eof");
    const alerts = drawer.getByRole("switch", { name: "Enable notifications" });
    await alerts.click();
    await s.toast("I/O error: disk full");
    await waitForCalls(fake, "get_notification_settings", 4);
    expect(await alerts.getAttribute("aria-checked")).toBe("true");
    expect(await fake.callsOf("notify_alerts_enabled")).toHaveLength(0);
    await s.close();
  });

  it("the section is absent when the settings cannot be read", async () => {
    const s = await openSettings({ rejections: { get_notification_settings: "I/O error: gone" } });
    await s.drawer.getByRole("button", { name: "Verify game files" }).waitFor();
    expect(await s.drawer.getByRole("heading", { name: "Notifications" }).count()).toBe(0);
    expect(await s.drawer.getByRole("switch").count()).toBe(0);
    await s.close();
  });
});

describe("reset and uninstall", () => {
  it("ask first; Cancel does nothing, Yes runs the command and checks the status", async () => {
    const s = await openSettings();
    const { page, fake, drawer } = s;
    const panel = drawer.getByTestId("confirmation-panel");
    await drawer.getByRole("button", { name: "Uninstall game" }).click();
    await panel
      .getByText("Remove all game files? You will need to re-download next time.")
      .waitFor();
    await panel.getByRole("button", { name: "Cancel" }).click();
    await panel.waitFor({ state: "detached" });
    expect(await fake.callsOf("uninstall_game")).toHaveLength(0);

    const checks = (await fake.callsOf("check_for_update")).length;
    await drawer.getByRole("button", { name: "Uninstall game" }).click();
    await panel.getByRole("button", { name: "Yes" }).click();
    await s.toast("Game uninstalled");
    await waitForCalls(fake, "check_for_update", checks + 1);
    expect(await fake.callsOf("uninstall_game")).toHaveLength(1);
    expect(await panel.count()).toBe(0);
    // The toast bar sits over the drawer's foot, where the panel's buttons are.
    const dismissToast = () =>
      page.getByRole("status").getByRole("button", { name: "Dismiss" }).click();
    await dismissToast();

    await drawer.getByRole("button", { name: "Reset launcher state" }).click();
    await panel
      .getByText("Clear saved install metadata? The game files will not be removed.")
      .waitFor();
    await panel.getByRole("button", { name: "Yes" }).click();
    await s.toast("Launcher state reset");
    await waitForCalls(fake, "check_for_update", checks + 2);
    expect(await fake.callsOf("reset_launcher_state")).toHaveLength(1);
    await dismissToast();

    // A failure goes to the toast bar.
    await fake.setRejection("uninstall_game", "Device or resource busy (os error 16)");
    await drawer.getByRole("button", { name: "Uninstall game" }).click();
    await panel.getByRole("button", { name: "Yes" }).click();
    await s.toast("Device or resource busy (os error 16)");
    await s.close();
  });

  it("a pending confirmation does not come back after the drawer closes", async () => {
    const s = await openSettings();
    await s.drawer.getByRole("button", { name: "Reset launcher state" }).click();
    await s.drawer.getByTestId("confirmation-panel").waitFor();
    await s.page.getByTestId("settings-backdrop").click({ position: { x: 20, y: 300 } });
    await s.drawer.waitFor({ state: "hidden" });
    await s.openDrawer();
    expect(await s.drawer.getByTestId("confirmation-panel").count()).toBe(0);
    await s.close();
  });
});

describe("busy rows", () => {
  it("two actions under way each keep their own row busy", async () => {
    const s = await openSettings({ hold: ["open_install_folder", "open_logs_folder"] });
    const { fake, drawer } = s;
    const install = drawer.getByRole("button", { name: "Open install folder" });
    const logs = drawer.getByRole("button", { name: "Open logs folder" });
    await install.click();
    await logs.click();
    await waitForCalls(fake, "open_logs_folder");
    expect(await install.isDisabled()).toBe(true);
    expect(await logs.isDisabled()).toBe(true);
    expect(await fake.fail("open_logs_folder", "No such file or directory (os error 2)")).toBe(1);
    await s.toast("No such file or directory (os error 2)");
    expect(await logs.isDisabled()).toBe(false);
    expect(await install.isDisabled()).toBe(true);
    expect(await fake.release("open_install_folder", null)).toBe(1);
    await drawer
      .page()
      .waitForFunction(() =>
        Array.from(document.querySelectorAll("button")).every(
          (b) => b.textContent !== "Open install folder" || !b.disabled,
        ),
      );
    await s.close();
  });
});

describe("About and Community", () => {
  it("shows the versions and the platform, and opens the community links", async () => {
    const s = await openSettings({ answers: { check_for_update: STATUSES.updateAvailable } });
    const { fake, drawer } = s;
    const about = drawer.getByRole("region", { name: "About" });
    await about.getByText("v1.3.2").waitFor();
    await about.getByText("v0.5.12").waitFor();
    await about.getByText("Linux").waitFor();
    await drawer.getByRole("button", { name: "Discord" }).click();
    await drawer.getByRole("button", { name: "X", exact: true }).click();
    await waitForCalls(fake, "plugin:shell|open", 2);
    const opened = (await fake.callsOf("plugin:shell|open")).map((c) => String(c.args?.path));
    expect(opened).toHaveLength(2);
    for (const url of opened) expect(url).toMatch(/^https:\/\/[a-z.]+\/\S+$/);
    await s.close();
  });

  it("shows Not installed without an install", async () => {
    const s = await openSettings({ answers: { check_for_update: STATUSES.notInstalled } });
    await s.drawer.getByRole("region", { name: "About" }).getByText("Not installed").waitFor();
    await s.close();
  });
});

describe("the launcher update card", () => {
  it("applies from the drawer, shows the progress, and reports a failure", async () => {
    // An update found at start fails to install; a later check that fails brings the page back
    // with the update still known.
    const { page, fake } = await openMain(
      {
        answers: {
          check_launcher_update: LAUNCHER_UPDATE,
          get_notification_settings: NOTIFICATIONS_ON,
        },
        rejections: { apply_launcher_update: "error sending request" },
      },
      { pausedAt: new Date("2026-03-01T10:00:00Z") },
    );
    await page.getByRole("button", { name: "Try again" }).waitFor();
    await fake.setRejection("check_launcher_update", "Launcher update check timed out");
    await page.clock.runFor(61_000);
    await dispatchFocus(page);
    await page.getByRole("button", { name: "Settings" }).click();
    const drawer = page.getByRole("dialog", { name: "Settings" });
    const card = drawer.getByRole("region", { name: "Launcher update" });
    await card.getByText("Launcher update 0.6.0 available").waitFor();
    await card.getByText("(you have 0.5.12)").waitFor();

    await fake.setHold("apply_launcher_update", true);
    await card.getByRole("button", { name: "Update + restart" }).click();
    const button = card.getByRole("button", { name: "Updating" });
    await button.waitFor();
    expect(await button.isDisabled()).toBe(true);
    await fake.emit("launcher-update-progress", { bytes_downloaded: 250, total_bytes: 1000 });
    await card.getByRole("button", { name: "25%" }).waitFor();
    expect(await fake.fail("apply_launcher_update", "signature check failed")).toBe(1);
    await page.getByRole("status").filter({ hasText: "signature check failed" }).waitFor();
    await card.getByRole("button", { name: "Update + restart" }).waitFor();
    await page.close();
  });
});

describe("the keyboard", () => {
  it("opening moves the focus in and keeps it there; Escape hands it back to the gear", async () => {
    const s = await openSettings();
    const { page } = s;
    await page.keyboard.press("Escape");
    await s.drawer.waitFor({ state: "hidden" });
    const gear = page.getByRole("button", { name: "Settings" });
    await gear.focus();
    await page.keyboard.press("Enter");
    await s.drawer.waitFor();
    const inDrawer = () =>
      document
        .querySelector('[role="dialog"][aria-modal="true"]:not([aria-hidden="true"])')
        ?.contains(document.activeElement) ?? false;
    await page.waitForFunction(inDrawer);
    for (const key of ["Shift+Tab", "Shift+Tab", "Tab", "Tab", "Tab"]) {
      await page.keyboard.press(key);
      expect(await page.evaluate(inDrawer)).toBe(true);
    }
    // Past the last control the focus comes round to the first.
    const count = await s.drawer.locator("button:not([disabled])").count();
    for (let i = 0; i < count + 2; i++) await page.keyboard.press("Tab");
    expect(await page.evaluate(inDrawer)).toBe(true);

    await page.keyboard.press("Escape");
    await s.drawer.waitFor({ state: "hidden" });
    expect(await page.evaluate(() => document.activeElement?.getAttribute("aria-label"))).toBe(
      "Settings",
    );
    // Closed, nothing in the drawer can take the focus.
    await page.keyboard.press("Tab");
    expect(
      await page.evaluate(
        () => document.querySelector("aside")?.contains(document.activeElement) ?? false,
      ),
    ).toBe(false);
    await s.close();
  });

  it("the page's language follows the chosen one", async () => {
    const s = await openSettings();
    const { page, drawer } = s;
    expect(await page.evaluate(() => document.documentElement.lang)).toBe("en");
    await drawer.getByRole("button", { name: /Language/ }).click();
    await drawer.getByRole("option", { name: "Deutsch" }).click();
    await page.waitForFunction(() => document.documentElement.lang === "de");
    await page.getByRole("dialog", { name: "Einstellungen" }).waitFor();
    await s.close();
  });
});
