// The game channel selectors: the switch with its reload, and what holds them back.
import { describe, expect, it } from "vitest";
import { STATUSES } from "./hero-fixtures";
import { waitForCalls } from "./main-fixtures";
import { commandsAfter, developer, lastSeq, openSettings } from "./settings-page";

const checkedRadio = () =>
  Array.from(document.querySelectorAll('[role="radio"][aria-checked="true"]')).map(
    (el) => el.textContent,
  );

describe("switching the game channel", () => {
  it("to Public Test and back: one call each, buttons held meanwhile, then the reload", async () => {
    const s = await openSettings({ hold: ["set_branch"] });
    const { page, fake, drawer } = s;
    await drawer.getByRole("button", { name: "Sign in" }).waitFor();
    await page.getByRole("button", { name: "Close" }).click();
    const live = page.getByRole("radio", { name: "Live" });
    const publicTest = page.getByRole("radio", { name: "Public Test" });

    const before = await lastSeq(fake);
    await publicTest.click();
    await waitForCalls(fake, "set_branch");
    expect(await live.isDisabled()).toBe(true);
    expect(await publicTest.isDisabled()).toBe(true);
    // A second press while the switch runs sends nothing more.
    await publicTest.click({ force: true });
    await live.click({ force: true });
    await fake.setAnswer("get_branch", "public_test");
    expect(await fake.release("set_branch", null)).toBe(1);
    await s.toast("Switched to Public Test branch");
    await page
      .getByText("Public Test may be unstable. It uses a copy of Live server data.", {
        exact: false,
      })
      .waitFor();
    await page.waitForFunction(
      () => !document.querySelector('[role="radio"]:disabled:not([aria-checked="true"])'),
    );
    expect(await page.evaluate(checkedRadio)).toEqual(["Public Test"]);
    expect((await fake.callsOf("set_branch")).map((c) => c.args)).toEqual([
      { branch: "public_test" },
    ]);
    await waitForCalls(fake, "check_for_update", 2);
    expect((await commandsAfter(fake, before)).slice(0, 5)).toEqual([
      "set_branch",
      "is_dev_mode_available",
      "is_dev_mode_unlocked",
      "get_branch",
      "check_for_update",
    ]);
    // The account controls give way to the Public Test notice.
    await s.openDrawer();
    await drawer
      .getByText(
        "Launcher accounts and chat are unavailable on Public Test. Sign in inside the game.",
      )
      .waitFor();
    expect(await drawer.getByRole("button", { name: "Sign in" }).count()).toBe(0);
    await page.keyboard.press("Escape");

    await fake.setHold("set_branch", false);
    await fake.setAnswer("get_branch", "prod");
    await live.click();
    await s.toast("Switched to Live branch");
    await page.waitForFunction(
      () => document.querySelectorAll('[role="radio"]:disabled').length === 1,
    );
    expect(await page.evaluate(checkedRadio)).toEqual(["Live"]);
    expect((await fake.callsOf("set_branch")).map((c) => c.args)).toEqual([
      { branch: "public_test" },
      { branch: "prod" },
    ]);
    await s.openDrawer();
    await drawer.getByRole("button", { name: "Sign in" }).waitFor();
    await s.close();
  });

  it("the buttons stay held until the reload's status check has answered", async () => {
    const s = await openSettings();
    const { page, fake } = s;
    await page.getByRole("button", { name: "Close" }).click();
    await waitForCalls(fake, "check_for_update");
    await fake.setHold("check_for_update", true);
    await fake.setAnswer("get_branch", "public_test");
    await page.getByRole("radio", { name: "Public Test" }).click();
    await s.toast("Switched to Public Test branch");
    await waitForCalls(fake, "check_for_update", 2);
    expect(await page.getByRole("radio", { name: "Live" }).isDisabled()).toBe(true);
    expect(await fake.release("check_for_update", STATUSES.notInstalled)).toBe(1);
    await page.waitForFunction(
      () => document.querySelectorAll('[role="radio"]:disabled').length === 1,
    );
    expect(await page.evaluate(checkedRadio)).toEqual(["Public Test"]);
    await s.close();
  });

  it("pressing the selected channel makes no call", async () => {
    const s = await openSettings({ answers: developer("test") });
    const { page, fake, drawer } = s;
    const internal = drawer.getByRole("radio", { name: "Internal Test" });
    await page.waitForFunction(() => {
      const el = Array.from(document.querySelectorAll('[role="radio"]')).find(
        (r) => r.textContent === "Internal Test",
      );
      return el?.getAttribute("aria-checked") === "true";
    });
    await drawer
      .getByText("Internal testing channel. Builds and server data may be unstable.")
      .waitFor();
    // A press on the selected channel (the drawer may still be sliding in: no pointer needed).
    await internal.dispatchEvent("click");
    await page.getByRole("button", { name: "Close" }).click();
    await fake.setAnswer("get_branch", "prod");
    await page.getByRole("radio", { name: "Live" }).click();
    await s.toast("Switched to Live branch");
    await page.getByRole("radio", { name: "Live" }).dispatchEvent("click");
    expect((await fake.callsOf("set_branch")).map((c) => c.args)).toEqual([{ branch: "prod" }]);
    await s.close();
  });

  it("a refused switch shows its text and leaves the channel as it was", async () => {
    const s = await openSettings({
      answers: developer("prod"),
      rejections: { set_branch: "dev mode not unlocked" },
    });
    const { page, fake, drawer } = s;
    await drawer.getByRole("radio", { name: "Dev" }).click();
    await s.toast("dev mode not unlocked");
    await page.waitForFunction(
      () => document.querySelectorAll('[role="radio"]:disabled').length === 1,
    );
    expect(await page.evaluate(checkedRadio)).toEqual(["Live"]);
    // No reload after a refusal.
    expect(await fake.callsOf("get_branch")).toHaveLength(1);
    await s.close();
  });
});

describe("while the game is being updated", () => {
  it("reset, uninstall, both selectors and Lock are held until the update ends", async () => {
    const s = await openSettings({
      answers: { ...developer("prod"), check_for_update: STATUSES.updateAvailable },
      hold: ["start_update"],
    });
    const { page, fake, drawer } = s;
    await page.getByRole("button", { name: "Close" }).click();
    await page.getByRole("button", { name: "Update", exact: true }).click();
    await waitForCalls(fake, "start_update");
    await s.openDrawer();
    const held = [
      drawer.getByRole("button", { name: "Reset launcher state" }),
      drawer.getByRole("button", { name: "Uninstall game" }),
      drawer.getByRole("radio", { name: "Internal Test" }),
      drawer.getByRole("radio", { name: "Dev" }),
      page.getByRole("radio", { name: "Public Test" }),
      // Locking moves a test branch back to Live.
      drawer.getByRole("button", { name: "Lock", exact: true }),
    ];
    for (const control of held) expect(await control.isDisabled()).toBe(true);
    // What does not touch the installation stays usable.
    expect(await drawer.getByRole("button", { name: "Verify game files" }).isDisabled()).toBe(
      false,
    );

    await fake.setAnswer("check_for_update", STATUSES.upToDate);
    expect(await fake.release("start_update", null)).toBe(1);
    await page.waitForFunction(
      () =>
        Array.from(document.querySelectorAll("button")).find(
          (b) => b.textContent === "Uninstall game",
        )?.disabled === false,
    );
    for (const control of held) expect(await control.isDisabled()).toBe(false);
    await s.close();
  });
});
