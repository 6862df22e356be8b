// The refresh cycle and the server status poll of the main view, under Chromium's page clock.
import { describe, expect, it } from "vitest";
import type { FakeBackend } from "./helpers";
import { dispatchFocus, openMain, waitForCalls, waitForMount } from "./main-fixtures";

const REFRESH_CHECKS = ["check_for_update", "fetch_news", "check_launcher_update"] as const;

async function counts(fake: FakeBackend, cmds: readonly string[]): Promise<number[]> {
  const calls = await fake.calls();
  return cmds.map((cmd) => calls.filter((c) => c.cmd === cmd).length);
}

describe("refresh cycle", () => {
  it("a focus refreshes a minute after the last step, not before; so does the 10-min timer", async () => {
    const { page, fake } = await openMain({}, { pausedAt: new Date("2026-03-01T10:00:00Z") });
    await waitForMount(fake);
    expect(await page.evaluate(() => document.visibilityState)).toBe("visible");
    const checks = () => counts(fake, REFRESH_CHECKS);
    const servers = () => counts(fake, ["check_server_status"]).then(([n]) => n);
    expect(await checks()).toEqual([1, 1, 1]);

    await page.clock.runFor(30_000);
    await dispatchFocus(page);
    await page.waitForTimeout(200);
    expect(await checks()).toEqual([1, 1, 1]);
    expect(await servers()).toBe(1);

    await page.clock.runFor(31_000);
    await dispatchFocus(page);
    await waitForCalls(fake, "check_launcher_update", 2);
    expect(await checks()).toEqual([2, 2, 2]);
    expect((await fake.callsOf("fetch_news")).map((c) => c.args)).toEqual([
      { lang: "en" },
      { lang: "en" },
    ]);
    // The server line is checked every 45 s on its own.
    expect(await servers()).toBe(2);

    await page.clock.runFor(10_000);
    await dispatchFocus(page);
    await page.evaluate(() => document.dispatchEvent(new Event("visibilitychange")));
    await page.waitForTimeout(200);
    expect(await checks()).toEqual([2, 2, 2]);

    await page.clock.runFor(20_000);
    expect(await servers()).toBe(3);

    // Ten minutes after the start the timer runs a step of its own.
    await page.clock.runFor(520_000);
    await waitForCalls(fake, "check_launcher_update", 3);
    expect(await checks()).toEqual([3, 3, 3]);
    await page.close();
  });

  it("while the game runs, neither the button, the timer nor a focus checks anything", async () => {
    const { page, fake } = await openMain(
      { hold: ["launch_game"] },
      { pausedAt: new Date("2026-03-01T10:00:00Z") },
    );
    await waitForMount(fake);
    const play = page.getByRole("button", { name: "Play" });
    await play.waitFor();
    await page.waitForFunction(
      () => !(document.querySelector('[data-testid="hero-action"]') as HTMLButtonElement).disabled,
    );
    await play.click();
    await waitForCalls(fake, "launch_game");
    const refresh = page.getByRole("button", { name: "Check for updates" });

    // Launching: the refresh button does nothing.
    await refresh.click();
    await page.waitForTimeout(200);
    expect(await counts(fake, REFRESH_CHECKS)).toEqual([1, 1, 1]);

    await fake.release("launch_game", null);
    await page.clock.runFor(3_600);
    await page.getByRole("button", { name: "Running" }).waitFor();
    await page.clock.runFor(600_000);
    await dispatchFocus(page);
    await refresh.click();
    await page.waitForTimeout(200);
    expect(await counts(fake, REFRESH_CHECKS)).toEqual([1, 1, 1]);

    // The game ends: a focus (long past the minute) refreshes again.
    await fake.emit("game-exited", { exit_code: 0 });
    await page.getByRole("button", { name: "Play" }).waitFor();
    await dispatchFocus(page);
    await waitForCalls(fake, "check_launcher_update", 2);
    expect(await counts(fake, REFRESH_CHECKS)).toEqual([2, 2, 2]);
    expect((await fake.callsOf("track_launcher_event")).map((c) => c.args)).toEqual([
      { eventName: "open" },
      { eventName: "play_click" },
    ]);
    await page.close();
  });
});

describe("server status poll", () => {
  it("starts again for the branch the developer state names", async () => {
    const { page, fake } = await openMain({
      hold: ["get_branch"],
      answers: {
        check_server_status: {
          online: true,
          branch: "test",
          host: "h",
          player_count: 7,
          stale: false,
        },
      },
    });
    await waitForCalls(fake, "check_server_status");
    // On prod, the test branch's answer is ignored: the line keeps checking.
    await page.getByText("Checking…").waitFor();
    await fake.release("get_branch", "test");
    await waitForCalls(fake, "check_server_status", 2);
    await page.getByText("7 in game").waitFor();
    await page.close();
  });
});
