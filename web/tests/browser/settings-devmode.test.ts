// Developer mode in the settings drawer: the unlock dialog, what unlocking adds, and locking.
import { describe, expect, it } from "vitest";
import { waitForCalls } from "./main-fixtures";
import { commandsAfter, developer, lastSeq, openSettings } from "./settings-page";

const DEV_AVAILABLE = { is_dev_mode_available: true, is_dev_mode_unlocked: false };

describe("the developer unlock dialog", () => {
  it("refuses an empty field, keeps the dialog on a wrong password and opens on the right one", async () => {
    const s = await openSettings({
      answers: { ...DEV_AVAILABLE, unlock_dev_mode: false },
    });
    const { page, fake, drawer } = s;
    await drawer.getByRole("button", { name: /Developer mode\s*Locked/ }).click();
    const dialog = page.getByRole("dialog", { name: "Unlock developer mode" });
    const field = dialog.getByPlaceholder("Developer password");
    const unlock = dialog.getByRole("button", { name: "Unlock" });
    // The field takes the focus shortly after the opening.
    await page.waitForFunction(() => document.activeElement?.getAttribute("type") === "password");
    expect(await unlock.isDisabled()).toBe(true);
    expect(await field.getAttribute("autocomplete")).toBe("off");
    expect(await field.getAttribute("spellcheck")).toBe("false");

    // White space is part of what was typed.
    await field.fill("  open sesame ");
    await unlock.click();
    await dialog.getByRole("alert").filter({ hasText: "Invalid password." }).waitFor();
    expect((await fake.callsOf("unlock_dev_mode")).map((c) => c.args)).toEqual([
      { password: "  open sesame " },
    ]);
    expect(await drawer.getByRole("radio", { name: "Dev" }).count()).toBe(0);

    await fake.setAnswer("unlock_dev_mode", true);
    await fake.setAnswer("is_dev_mode_unlocked", true);
    const before = await lastSeq(fake);
    await unlock.click();
    await dialog.waitFor({ state: "detached" });
    await s.toast("Developer mode unlocked");
    await drawer.getByRole("radio", { name: "Internal Test" }).waitFor();
    await drawer.getByRole("radio", { name: "Dev" }).waitFor();
    await drawer.getByRole("button", { name: "Send test notification" }).waitFor();
    await drawer.getByText("Unlocked", { exact: true }).waitFor();
    await waitForCalls(fake, "check_for_update", 2);
    expect((await commandsAfter(fake, before)).slice(0, 5)).toEqual([
      "unlock_dev_mode",
      "is_dev_mode_available",
      "is_dev_mode_unlocked",
      "get_branch",
      "check_for_update",
    ]);
    // The main page's selector stays as it was.
    expect(await page.getByRole("radio", { name: "Live" }).getAttribute("aria-checked")).toBe(
      "true",
    );
    expect(s.errors).toEqual([]);
    await s.close();
  });

  it("shows each kind of failure and stays open for another try", async () => {
    const s = await openSettings({ answers: DEV_AVAILABLE });
    const { page, fake, drawer } = s;
    await drawer.getByRole("button", { name: /Developer mode/ }).click();
    const dialog = page.getByRole("dialog", { name: "Unlock developer mode" });
    const cases: [string, string][] = [
      ["dev mode not available in this build", "Developer mode isn't available in this build."],
      ["Not Available", "Not Available"],
      ["I/O error: permission denied", "I/O error: permission denied"],
    ];
    await dialog.getByPlaceholder("Developer password").fill("pw");
    for (const [rejection, shown] of cases) {
      await fake.setRejection("unlock_dev_mode", rejection);
      await dialog.getByRole("button", { name: "Unlock" }).click();
      await page.waitForFunction(
        (text) => document.querySelector('[role="dialog"] [role="alert"]')?.textContent === text,
        shown,
      );
    }
    expect(await dialog.isVisible()).toBe(true);
    await s.close();
  });

  it("Escape closes the dialog first, then the drawer; a new opening starts empty", async () => {
    const s = await openSettings({ answers: DEV_AVAILABLE });
    const { page, drawer } = s;
    const row = drawer.getByRole("button", { name: /Developer mode/ });
    const dialog = page.getByRole("dialog", { name: "Unlock developer mode" });
    await row.click();
    await dialog.getByPlaceholder("Developer password").fill("secret");
    await page.keyboard.press("Escape");
    await dialog.waitFor({ state: "detached" });
    expect(await drawer.isVisible()).toBe(true);

    await row.click();
    expect(await dialog.getByPlaceholder("Developer password").inputValue()).toBe("");
    await dialog.getByRole("button", { name: "Cancel" }).click();
    await dialog.waitFor({ state: "detached" });
    await page.keyboard.press("Escape");
    await drawer.waitFor({ state: "hidden" });
    await s.close();
  });
  it("an unlock that succeeds after the dialog was closed still unlocks the drawer", async () => {
    const s = await openSettings({ answers: DEV_AVAILABLE, hold: ["unlock_dev_mode"] });
    const { page, fake, drawer } = s;
    await drawer.getByRole("button", { name: /Developer mode\s*Locked/ }).click();
    const dialog = page.getByRole("dialog", { name: "Unlock developer mode" });
    await dialog.getByPlaceholder("Developer password").fill("right");
    await dialog.getByRole("button", { name: "Unlock" }).click();
    await waitForCalls(fake, "unlock_dev_mode");
    await dialog.getByRole("button", { name: "Close" }).click();
    await dialog.waitFor({ state: "detached" });

    await fake.setAnswer("is_dev_mode_unlocked", true);
    expect(await fake.release("unlock_dev_mode", true)).toBe(1);
    await s.toast("Developer mode unlocked");
    await drawer.getByText("Unlocked", { exact: true }).waitFor();
    await drawer.getByRole("radio", { name: "Internal Test" }).waitFor();
    expect(await dialog.count()).toBe(0);
    await s.close();
  });
});

describe("locking developer mode", () => {
  it("on Dev returns to Live and removes the drawer's selector", async () => {
    const s = await openSettings({ answers: developer("dev") });
    const { page, fake, drawer } = s;
    const dev = drawer.getByRole("radio", { name: "Dev" });
    await page.waitForFunction(
      () => document.querySelector('[role="radio"][aria-checked="true"]')?.textContent === "Dev",
    );
    expect(await dev.isDisabled()).toBe(true);
    await drawer
      .getByText("Dev watches the live development server. Builds may be unstable.")
      .waitFor();
    // On Dev neither main-page channel is selected, and both can be chosen.
    for (const name of ["Live", "Public Test"]) {
      const radio = page.getByRole("radio", { name });
      expect(await radio.getAttribute("aria-checked")).toBe("false");
      expect(await radio.isDisabled()).toBe(false);
    }

    // The back end's lock moves the branch to Live, which the reload reads.
    await fake.setAnswer("is_dev_mode_unlocked", false);
    await fake.setAnswer("get_branch", "prod");
    await drawer.getByRole("button", { name: "Lock" }).click();
    await s.toast("Developer mode locked");
    await dev.waitFor({ state: "detached" });
    await drawer.getByText("Locked", { exact: true }).waitFor();
    await page.waitForFunction(
      () => document.querySelector('[role="radio"][aria-checked="true"]')?.textContent === "Live",
    );
    expect(await fake.callsOf("lock_dev_mode")).toHaveLength(1);
    expect(await fake.callsOf("set_branch")).toHaveLength(0);
    expect(await drawer.getByRole("button", { name: "Send test notification" }).count()).toBe(0);
    await s.close();
  });
});
