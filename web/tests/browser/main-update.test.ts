// The launcher's own mandatory update: the screen that replaces the page, its progress, its
// failure with "Try again", and the way back to the page when the update can no longer be had.
import { describe, expect, it } from "vitest";
import {
  LAUNCHER_UPDATE,
  dispatchFocus,
  openMain,
  waitEnabled,
  waitForCalls,
} from "./main-fixtures";

describe("launcher update screen", () => {
  it("replaces the page at once, follows the progress, and retries a failed apply", async () => {
    const { page, fake } = await openMain({
      answers: { check_launcher_update: LAUNCHER_UPDATE },
      hold: ["apply_launcher_update"],
    });
    await page.getByRole("heading", { name: "Update required" }).waitFor();
    await waitForCalls(fake, "apply_launcher_update");
    expect(await page.getByRole("button", { name: "Settings" }).count()).toBe(0);
    expect(await page.getByRole("button", { name: "Check for updates" }).count()).toBe(0);

    const fill = page.getByTestId("launcher-update-fill");
    const looks = () =>
      fill.evaluate((el) => ({
        width: (el as HTMLElement).style.width,
        pulsing: el.classList.contains("animate-pulse"),
      }));
    await page.getByText("Preparing…").waitFor();
    expect(await looks()).toEqual({ width: "100%", pulsing: true });

    const steps: [number, number, string, string][] = [
      [250, 1000, "25%", "25%"],
      [999, 1000, "100%", "100%"],
      [1500, 1000, "100%", "100%"],
      [4096, 0, "Preparing…", "100%"],
    ];
    for (const [done, total, text, width] of steps) {
      await fake.emit("launcher-update-progress", { bytes_downloaded: done, total_bytes: total });
      await page.getByText(text, { exact: true }).waitFor();
      expect((await looks()).width).toBe(width);
    }

    const failure = "<b>installer</b> signature check failed";
    expect(await fake.fail("apply_launcher_update", failure)).toBe(1);
    await page.getByText("The update couldn't be installed.").waitFor();
    await page.getByText(failure, { exact: true }).waitFor();
    expect(await page.locator("section b").count()).toBe(0);
    await page
      .getByText("If this keeps failing, quit the launcher and reinstall the latest version.")
      .waitFor();
    // The failure stays on this screen, not in a toast.
    expect(await page.getByRole("status").count()).toBe(0);

    await page.getByRole("button", { name: "Try again" }).click();
    await page.getByText("Preparing…").waitFor();
    expect(await page.getByText("The update couldn't be installed.").count()).toBe(0);
    expect(await fake.callsOf("apply_launcher_update")).toHaveLength(2);
    await page.close();
  });

  it("a refresh whose check fails brings the page back with the gear's dot", async () => {
    const { page, fake } = await openMain(
      {
        answers: { check_launcher_update: LAUNCHER_UPDATE },
        rejections: { apply_launcher_update: "error sending request" },
      },
      { pausedAt: new Date("2026-03-01T10:00:00Z") },
    );
    await page.getByRole("button", { name: "Try again" }).waitFor();
    await fake.setRejection("check_launcher_update", "Launcher update check timed out");
    await page.clock.runFor(61_000);
    await dispatchFocus(page);
    await page.getByRole("button", { name: "Settings" }).waitFor();
    await page.getByTestId("update-dot").waitFor();
    expect(await page.getByRole("heading", { name: "Update required" }).count()).toBe(0);

    // A refresh that finds no update removes the dot.
    await fake.setAnswer("check_launcher_update", null);
    await waitEnabled(page, "Check for updates");
    await page.getByRole("button", { name: "Check for updates" }).click();
    await waitForCalls(fake, "check_launcher_update", 3);
    await page.getByTestId("update-dot").waitFor({ state: "detached" });
    // Only the automatic start applied: the page's return did not apply again.
    expect(await fake.callsOf("apply_launcher_update")).toHaveLength(1);
    await page.close();
  });
});
