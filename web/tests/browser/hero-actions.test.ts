// The game actions behind the hero card's button in the built page: install and update with
// their progress, play until the game exits, and failures shown as text. The page clock stands
// still, so the running delay, the time-outs and the toast bar's auto-hide fire only when a test
// moves it.
import { describe, expect, it } from "vitest";
import type { FakeBackendConfig } from "./fake-backend";
import { STATUSES } from "./hero-fixtures";
import { cardShows, openHeroPage, readCard, telemetry, toastShowsText } from "./hero-page";
import type { CardView } from "./hero-page";

const open = (config: FakeBackendConfig = {}) => openHeroPage(config, { paused: true });

describe("install and update", () => {
  it("shows download, verify and extract, then waits for the status check", async () => {
    const { page, fake, errors, close } = await open({
      answers: { check_for_update: STATUSES.notInstalled },
      hold: ["start_update"],
    });
    await cardShows(page, {
      label: "Install",
      enabled: true,
      status: "Install 1.4.0 · Windows x64",
    });
    await page.getByTestId("hero-action").click();
    const [call] = await fake.waitForCall("start_update");
    expect(call.hasArgs).toBe(false);
    await cardShows(page, {
      label: "Updating",
      enabled: false,
      icon: "spinner",
      status: "Updating · Windows x64",
      progress: "0%",
    });

    const steps: [unknown, Partial<CardView>][] = [
      [
        { bytes_downloaded: 512, total_bytes: 2048, phase: "download" },
        { status: "Downloading 25% · 512 B / 2.0 KB · Windows x64", progress: "25%" },
      ],
      [
        // Past 2^32 bytes nothing wraps round.
        { bytes_downloaded: 3_221_225_472, total_bytes: 6_442_450_944, phase: "download" },
        { status: "Downloading 50% · 3.00 GB / 6.00 GB · Windows x64", progress: "50%" },
      ],
      [
        { bytes_downloaded: 3_221_225_472, total_bytes: 0, phase: "download" },
        { status: "Downloading · 3.00 GB · Windows x64", progress: "0%" },
      ],
      [
        { bytes_downloaded: 6_442_450_944, total_bytes: 6_442_450_944, phase: "verify" },
        { status: "Verifying download · Windows x64", progress: "100%" },
      ],
      [
        { bytes_downloaded: 0, total_bytes: 0, phase: "extract" },
        { status: "Installing files · Windows x64", progress: "100%" },
      ],
    ];
    for (const [payload, expected] of steps) {
      await fake.emit("update-progress", payload);
      await cardShows(page, { label: "Updating", ...expected });
    }

    // The run ends; the flag stays until the status check it starts has answered.
    await fake.setHold("check_for_update", true);
    expect(await fake.release("start_update", null)).toBe(1);
    await fake.waitForCall("check_for_update", 2);
    await expect.poll(() => telemetry(fake)).toContain("update_success");
    await page.clock.runFor(1_000);
    expect(await readCard(page)).toMatchObject({ label: "Updating", enabled: false });
    expect(await fake.release("check_for_update", STATUSES.upToDate)).toBe(1);
    await cardShows(page, {
      label: "Play",
      enabled: true,
      status: "Installed 1.4.0 · Windows x64",
      progress: null,
    });

    // Progress that arrives after the run is kept but not shown.
    await fake.emit("update-progress", { bytes_downloaded: 1, total_bytes: 2, phase: "download" });
    await cardShows(page, { status: "Installed 1.4.0 · Windows x64", progress: null });
    expect(await fake.callsOf("start_update")).toHaveLength(1);
    expect(errors).toEqual([]);
    await close();
  });

  it("starts each run with an empty bar, whatever the last run left", async () => {
    const { page, fake, close } = await open({
      answers: { check_for_update: STATUSES.updateAvailable },
      hold: ["start_update"],
    });
    await cardShows(page, { label: "Update", enabled: true });
    await page.getByTestId("hero-action").click();
    await fake.emit("update-progress", { bytes_downloaded: 0, total_bytes: 0, phase: "verify" });
    await cardShows(page, { progress: "100%" });
    await fake.fail("start_update", "download hash mismatch: expected aa, got bb");
    await cardShows(page, { label: "Update", enabled: true, progress: null });
    await page.getByTestId("hero-action").click();
    await cardShows(page, { label: "Updating", status: "Updating · Windows x64", progress: "0%" });
    await fake.release("start_update", null);
    await close();
  });

  it.each([
    ['HTTP error: <img src=x onerror="window.__pwned = 1"> <b>refused</b>', "updateAvailable"],
    ["No release available", "notInstalled"],
  ] as const)(
    "a failed run shows %j as text, keeps the status and offers the same action",
    async (text, statusName) => {
      const { page, fake, close } = await open({
        answers: { check_for_update: STATUSES[statusName] },
        rejections: { start_update: text },
      });
      await cardShows(page, { enabled: true });
      const before = await readCard(page);
      await page.getByTestId("hero-action").click();
      await fake.waitForCall("start_update");
      await toastShowsText(page, text);
      await cardShows(page, {
        label: before.label,
        enabled: true,
        status: before.status ?? "",
        progress: null,
      });
      expect(await fake.callsOf("check_for_update")).toHaveLength(1);
      expect(await telemetry(fake)).not.toContain("update_success");
      expect(
        await page.evaluate(() => ({
          pwned: (window as { __pwned?: number }).__pwned,
          markup: document.querySelectorAll('[role="status"] img, [role="status"] b').length,
        })),
      ).toEqual({ pwned: undefined, markup: 0 });
      await close();
    },
  );
});

describe("play", () => {
  it("launches, shows Running from 3.5 s after the launch until the game exits", async () => {
    const { page, fake, errors, close } = await open({ hold: ["launch_game"] });
    await cardShows(page, { label: "Play", enabled: true, icon: "play", playtime: null });
    await page.getByTestId("hero-action").click();
    const [call] = await fake.waitForCall("launch_game");
    expect(call.hasArgs).toBe(false);
    expect(await telemetry(fake)).toContain("play_click");
    await cardShows(page, { label: "Launching", enabled: false, icon: "spinner" });

    // The delay counts from the launch's answer, not from the press.
    await page.clock.runFor(10_000);
    await cardShows(page, { label: "Launching" });
    expect(await fake.release("launch_game", null)).toBe(1);
    await page.clock.runFor(3_400);
    expect(await readCard(page)).toMatchObject({ label: "Launching", enabled: false });
    await page.clock.runFor(200);
    await cardShows(page, { label: "Running", enabled: false, icon: "running" });
    // Running lasts until the game exits, however long that is.
    await page.clock.runFor(600_000);
    await cardShows(page, { label: "Running", enabled: false });

    await fake.emit("game-exited", { exit_code: 3 });
    await cardShows(page, { label: "Play", enabled: true, icon: "play" });
    await toastShowsText(page, "Game exited with code 3");

    const now = await page.evaluate(() => new Date().toISOString());
    await fake.emit("playtime-updated", { total_seconds: 5999, last_played_at: now });
    await cardShows(page, { playtime: "Played 1 hr 40 min · last played now" });
    expect(await fake.callsOf("launch_game")).toHaveLength(1);
    expect(errors).toEqual([]);
    await close();
  });

  it("a game that exits within the delay never shows Running; code 0 shows no toast", async () => {
    const { page, fake, close } = await open();
    await cardShows(page, { label: "Play", enabled: true });
    // Every label the button ever shows, from now on.
    await page.evaluate(() => {
      const button = document.querySelector('[data-testid="hero-action"]')!;
      const seen: string[] = [];
      (window as { __labels?: string[] }).__labels = seen;
      new MutationObserver(() => seen.push(button.textContent ?? "")).observe(button, {
        subtree: true,
        childList: true,
        characterData: true,
      });
    });
    await page.getByTestId("hero-action").click();
    await fake.waitForCall("launch_game");
    await cardShows(page, { label: "Launching" });
    await page.clock.runFor(2_000);
    await fake.emit("game-exited", { exit_code: 0 });
    await cardShows(page, { label: "Play", enabled: true });
    await page.clock.runFor(10_000);
    const labels = await page.evaluate(() => (window as { __labels?: string[] }).__labels ?? []);
    expect(labels).toContain("Launching");
    expect(labels).not.toContain("Running");
    expect((await readCard(page)).label).toBe("Play");
    expect(await page.getByText(/Game exited with code/).count()).toBe(0);
    await close();
  });

  it("a failed launch shows its text and gives the button back", async () => {
    const text = "game executable not found at /games/Vantorel/Game/<Vantorel>.exe";
    const { page, fake, close } = await open({ rejections: { launch_game: text } });
    await cardShows(page, { label: "Play", enabled: true });
    await page.getByTestId("hero-action").click();
    await toastShowsText(page, text);
    await cardShows(page, { label: "Play", enabled: true, icon: "play" });
    // The same press works again at once.
    await fake.setAnswer("launch_game", null);
    await page.getByTestId("hero-action").click();
    await fake.waitForCall("launch_game", 2);
    await page.clock.runFor(3_600);
    await cardShows(page, { label: "Running" });
    await close();
  });

  it("an exit of -1 (the wait for the game failed) shows its code too", async () => {
    const { page, fake, close } = await open();
    await cardShows(page, { label: "Play", enabled: true });
    await page.getByTestId("hero-action").click();
    await fake.waitForCall("launch_game");
    await page.clock.runFor(3_600);
    await cardShows(page, { label: "Running" });
    await fake.emit("game-exited", { exit_code: -1 });
    await toastShowsText(page, "Game exited with code -1");
    await cardShows(page, { label: "Play", enabled: true });
    await close();
  });
});
