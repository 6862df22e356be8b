// The hero card in the built page: what the button, the status box and the badges show for each
// answer of the back end.
import type { Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { FakeBackendConfig } from "./fake-backend";
import { DIST_DIR, launchChromium, startStaticServer } from "./helpers";
import type { Browser, StaticServer } from "./helpers";
import { HERO_ANSWERS, STATUSES } from "./hero-fixtures";
import { cardShows, openHeroPage } from "./hero-page";
import type { CardView } from "./hero-page";

let server: StaticServer;
let browser: Browser;

beforeAll(async () => {
  server = await startStaticServer({ "/": DIST_DIR });
  browser = await launchChromium(server.origin);
});

afterAll(async () => {
  await browser?.close();
  await server?.close();
});

const open = (config: FakeBackendConfig = {}) => openHeroPage(server, config, { browser });
const openPaused = (config: FakeBackendConfig = {}) =>
  openHeroPage(server, config, { paused: true });
const serverStatus = (change: Record<string, unknown>) => ({
  ...(HERO_ANSWERS.check_server_status as object),
  ...change,
});

describe("button and status line for each update status", () => {
  it("before the first answer and when that first check fails", async () => {
    const { page, fake, close } = await openPaused({ hold: ["check_for_update"] });
    await fake.waitForCall("check_for_update");
    await cardShows(page, {
      label: "Unavailable",
      enabled: false,
      icon: "download",
      status: "Checking for updates · Windows x64",
    });
    await fake.fail("check_for_update", "HTTP error: connection refused");
    await cardShows(page, {
      label: "Unavailable",
      enabled: false,
      status: "Launcher ready · Windows x64",
    });
    await close();
  });

  it("follows every kind of status the check answers", async () => {
    const { page, fake, close } = await open({ answers: { get_platform: "linux-x64" } });
    const cases: [keyof typeof STATUSES, Partial<CardView>][] = [
      ["upToDate", { label: "Play", enabled: true, icon: "play", status: "Installed 1.4.0" }],
      [
        "updateAvailable",
        { label: "Update", enabled: true, icon: "download", status: "Update 1.4.0 available" },
      ],
      [
        "notInstalled",
        { label: "Install", enabled: true, icon: "download", status: "Install 1.4.0" },
      ],
      [
        "notInstalledNoManifest",
        { label: "Unavailable", enabled: false, status: "No release available" },
      ],
      ["noReleaseYet", { label: "Play", enabled: true, status: "Installed 1.3.2" }],
      [
        "noReleaseYetNothing",
        { label: "Unavailable", enabled: false, status: "No release available" },
      ],
      ["networkError", { label: "Play", enabled: true, status: "Offline · 1.3.2" }],
      ["networkErrorNothing", { label: "Unavailable", enabled: false, status: "Offline" }],
    ];
    for (const [i, [name, expected]] of cases.entries()) {
      await fake.setAnswer("check_for_update", STATUSES[name]);
      await page.getByRole("button", { name: "Check for updates" }).click();
      await fake.waitForCall("check_for_update", i + 2);
      await cardShows(page, expected);
    }
    // An unknown platform adds nothing to the line; the card asked for it once.
    expect(await fake.callsOf("get_platform")).toHaveLength(1);
    await close();
  });

  it("shows the status line whole as its tooltip, and a version as text", async () => {
    const status = {
      ...STATUSES.updateAvailable,
      manifest: { ...STATUSES.updateAvailable.manifest, version: "<b>2.0</b>" },
    };
    const { page, close } = await open({ answers: { check_for_update: status } });
    await cardShows(page, { status: "Update <b>2.0</b> available · Windows x64" });
    const line = page.getByTestId("hero-status");
    expect(await line.getAttribute("title")).toBe("Update <b>2.0</b> available · Windows x64");
    expect(await line.locator("b").count()).toBe(0);
    await close();
  });
});

describe("branch chip and no-build text", () => {
  it.each([
    ["test", "INTERNAL TEST", "rgba(132, 74, 203, 0.94)", "rgb(230, 248, 255)", "Internal Test"],
    ["public_test", "PUBLIC TEST", "rgba(176, 106, 28, 0.94)", "rgb(255, 247, 232)", "Public Test"],
    ["dev", "DEV", "rgba(21, 95, 125, 0.92)", "rgb(230, 248, 255)", "dev"],
  ])("on %s the chip reads %s", async (branch, chip, background, color, buildName) => {
    const { page, close } = await open({
      answers: {
        get_branch: branch,
        check_for_update: STATUSES.notInstalledNoManifest,
        check_server_status: serverStatus({ branch }),
      },
    });
    await cardShows(page, {
      chip,
      label: "Unavailable",
      enabled: false,
      status: `No ${buildName} build published yet · Windows x64`,
    });
    const el = page.getByTestId("hero-branch-chip");
    expect(await el.getAttribute("aria-label")).toBe(chip);
    expect(
      await el.evaluate((e) => [getComputedStyle(e).backgroundColor, getComputedStyle(e).color]),
    ).toEqual([background, color]);
    await close();
  });

  it("shows no chip on the live branch", async () => {
    const { page, close } = await open();
    await cardShows(page, { label: "Play", chip: null });
    await close();
  });
});

describe("server line", () => {
  it("goes from checking to online with the player count, 0 included", async () => {
    const { page, fake, close } = await openPaused({ hold: ["check_server_status"] });
    await fake.waitForCall("check_server_status");
    await cardShows(page, { serverState: "checking", server: "Checking…" });
    await fake.release("check_server_status", serverStatus({ player_count: 0 }));
    await cardShows(page, { serverState: "online", server: "Servers online·0 in game" });
    expect(await page.getByTestId("hero-server").getAttribute("title")).toBe("Game server status");
    await close();
  });

  it.each<[string, Record<string, unknown>, Partial<CardView>]>([
    ["offline", { online: false }, { serverState: "offline", server: "Servers offline" }],
    ["online, count unknown", { player_count: null }, { server: "Servers online" }],
    ["online", { player_count: 1234 }, { server: "Servers online·1234 in game" }],
  ])("%s", async (_, change, expected) => {
    const { page, close } = await open({ answers: { check_server_status: serverStatus(change) } });
    await cardShows(page, expected);
    await close();
  });
});

describe("playtime badge", () => {
  it("is hidden until something was played, then shows the total and the last play", async () => {
    const { page, fake, close } = await open();
    await cardShows(page, { label: "Play", playtime: null });
    const twoDaysAgo = await page.evaluate(() =>
      new Date(Date.now() - 2 * 86_400_000).toISOString(),
    );
    await fake.emit("playtime-updated", { total_seconds: 0, last_played_at: twoDaysAgo });
    await cardShows(page, { playtime: "Played 1 sec · last played 2 days ago" });
    await fake.emit("playtime-updated", {
      total_seconds: 362 * 3600 + 20 * 60,
      last_played_at: "not a time",
    });
    await cardShows(page, { playtime: "Played 362 hr" });
    await close();
  });

  it("takes its first value from get_playtime_stats, and none when that fails", async () => {
    const first = await open({
      answers: { get_playtime_stats: { total_seconds: 5999, last_played_at: null } },
    });
    await cardShows(first.page, { playtime: "Played 1 hr 40 min" });
    await first.close();

    const failed = await open({ rejections: { get_playtime_stats: "I/O error: denied" } });
    await cardShows(failed.page, { label: "Play", playtime: null });
    await failed.close();
  });

  it("speaks the interface language", async () => {
    const { page, close } = await openHeroPage(
      server,
      { answers: { get_playtime_stats: { total_seconds: 5999, last_played_at: null } } },
      { locale: "de-DE" },
    );
    await cardShows(page, { label: "Spielen", playtime: "Gespielt: 1 Std. 40 Min." });
    await close();
  });
});

describe("background picture", () => {
  const picture = (page: Page) =>
    page.evaluate(() => {
      const el = document.querySelector<HTMLElement>("[data-hero-background]")!;
      const style = getComputedStyle(el);
      return {
        src: el.dataset.heroBackground,
        image: style.backgroundImage,
        position: style.backgroundPosition,
        animation: style.animationName,
        transform: style.transform,
      };
    });

  it("changes with the local day of the year, anchored as each picture needs", async () => {
    const { page, close } = await openPaused();
    const cases = [
      [1, 0, "/brand/hero-2.png", "100% 0%"],
      [3, 23, "/brand/hero-4.png", "50% 0%"],
      [4, 0, "/brand/hero-1.png", "100% 0%"],
    ] as const;
    for (const [day, hour, src, position] of cases) {
      // setSystemTime moves the page's Date without firing timers.
      await page.clock.setSystemTime(new Date(2025, 0, day, hour, 30));
      await page.reload();
      await page.locator('[data-region="hero-card"]').waitFor();
      expect(await picture(page)).toMatchObject({
        src,
        image: expect.stringContaining(src),
        position,
        animation: "hero-bg-pan",
      });
    }
    await close();
  });

  it("stands still when the system asks for reduced motion", async () => {
    const { page, close } = await open();
    await page.emulateMedia({ reducedMotion: "reduce" });
    expect(await picture(page)).toMatchObject({
      animation: "none",
      transform: "matrix(1.05, 0, 0, 1.05, 0, 0)",
    });
    await close();
  });
});
