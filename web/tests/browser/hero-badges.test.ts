// The hero card in the built page: the server line, the playtime badge and the background
// picture.
import type { Page } from "playwright-core";
import { describe, expect, it } from "vitest";
import type { FakeBackendConfig } from "./fake-backend";
import { HERO_ANSWERS } from "./hero-fixtures";
import { openPage } from "./helpers";
import { cardShows, openHeroPage } from "./hero-page";
import type { CardView } from "./hero-page";

const open = (config: FakeBackendConfig = {}) => openHeroPage(config);
const openPaused = (config: FakeBackendConfig = {}) => openHeroPage(config, { paused: true });
const serverStatus = (change: Record<string, unknown>) => ({
  ...(HERO_ANSWERS.check_server_status as object),
  ...change,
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
      { answers: { get_playtime_stats: { total_seconds: 5999, last_played_at: null } } },
      { locale: "de-DE" },
    );
    await cardShows(page, { label: "Spielen", playtime: "Gespielt: 1 Std. 40 Min." });
    await close();
  });
});

describe("background picture", () => {
  // Decoding a picture takes its time on a loaded machine.
  const slow = { timeout: 20_000 };
  const picture = (page: Page) =>
    page.evaluate(() => {
      const el = document.querySelector<HTMLElement>("[data-hero-background]")!;
      const style = getComputedStyle(el);
      return {
        src: el.dataset.heroBackground,
        image: style.backgroundImage,
        position: style.backgroundPosition,
        transform: style.transform,
      };
    });

  it("changes with the local day of the year, anchored as each picture needs", async () => {
    const { page, close } = await openPaused();
    const cases = [
      [1, 0, "/brand/hero-2-1280.png", "100% 0%"],
      [3, 23, "/brand/hero-4-1280.png", "50% 0%"],
      [4, 0, "/brand/hero-1-1280.png", "100% 0%"],
    ] as const;
    for (const [day, hour, src, position] of cases) {
      // setSystemTime moves the page's Date without firing timers.
      await page.clock.setSystemTime(new Date(2025, 0, day, hour, 30));
      await page.reload();
      await page.locator('[data-region="hero-card"]').waitFor();
      // The picture is set once it has been decoded.
      await expect.poll(async () => (await picture(page)).image).toContain(src);
      expect(await picture(page)).toMatchObject({ src, position });
    }
    await close();
  });

  it("loads the narrower size for the card of a window at one device pixel per CSS pixel", async () => {
    // The page's column is at most 1152 CSS pixels wide: a card of about 1060 here and 1112 at
    // most, 1223 at the drift's largest scale, which the 1280-pixel picture covers.
    const { page, requests } = await openPage("/index.html", { answers: HERO_ANSWERS });
    await expect.poll(async () => (await picture(page)).image, slow).toContain("/brand/hero-");
    const shown = await picture(page);
    expect(shown.src).toMatch(/^\/brand\/hero-\d-1280\.png$/);
    expect(shown.image).toContain(shown.src);
    await page.setViewportSize({ width: 1920, height: 1000 });
    await page.evaluate(() => new Promise((r) => setTimeout(r, 300)));
    expect((await picture(page)).src).toBe(shown.src);
    expect(requests.filter((r) => r.startsWith("/brand/hero-"))).toEqual([shown.src]);
    await page.close();
  });

  it("loads the wider size on a dense screen once the card grows past the narrower, and keeps it", async () => {
    // Two device pixels per CSS pixel, a window 560 CSS pixels wide: a card of about 520, 1144
    // device pixels at the drift's largest scale.
    const { page, requests } = await openPage(
      "/index.html",
      { answers: HERO_ANSWERS },
      { deviceScaleFactor: 2, viewport: { width: 560, height: 760 } },
    );
    await page.locator('[data-region="hero-card"]').waitFor();
    await expect.poll(async () => (await picture(page)).image, slow).toContain("/brand/hero-");
    const narrow = await picture(page);
    expect(narrow.src).toMatch(/^\/brand\/hero-\d-1280\.png$/);
    const wide = narrow.src!.replace("-1280.png", "-2560.png");
    // 1100 CSS pixels: a card of about 1060, 2332 device pixels at the largest scale.
    await page.setViewportSize({ width: 1100, height: 760 });
    await expect.poll(async () => (await picture(page)).src, slow).toBe(wide);
    await expect.poll(async () => (await picture(page)).image, slow).toContain(wide);
    // Back to the narrow window: the wider picture stays.
    await page.setViewportSize({ width: 560, height: 760 });
    await page.waitForFunction(
      () => document.querySelector('[data-region="hero-card"]')!.clientWidth < 560,
    );
    await page.evaluate(() => new Promise((r) => setTimeout(r, 300)));
    expect(await picture(page)).toMatchObject({ src: wide });
    expect((await picture(page)).image).toContain(wide);
    expect(requests.filter((r) => r.startsWith("/brand/hero-"))).toEqual([narrow.src, wide]);
    await page.close();
  });

  // The card's picture element, scaled about its centre: matrix(s, 0, 0, s, tx, ty).
  const pose = async (page: Page) => {
    const m = /matrix\(([^)]*)\)/.exec((await picture(page)).transform);
    const [scale, , , , tx, ty] = (m ? m[1].split(",") : []).map(Number);
    return { scale, tx, ty };
  };

  it("drifts out to scale 1.1 at the half of its 40 s and back, paused while hidden", async () => {
    const { page, close } = await openPaused();
    await page.locator("[data-hero-background]").waitFor();
    expect((await pose(page)).scale).toBeCloseTo(1.05, 4);
    // The picture is redrawn only once it has moved a step, so where the curve slows (at the
    // midpoint and the ends) the pose drawn may trail it by up to a step: about 0.005 of scale on
    // this card.
    const near = (scale: number, target: number) =>
      expect(Math.abs(scale - target)).toBeLessThan(0.01);
    await page.clock.runFor(20_000);
    const mid = await pose(page);
    near(mid.scale, 1.1);
    // Shifted left and up by 1.5 % and 0.8 % of the element, scaled.
    expect(mid.tx).toBeLessThan(0);
    expect(mid.ty).toBeLessThan(0);
    await page.clock.runFor(20_000);
    near((await pose(page)).scale, 1.05);

    // Hidden (to the tray, minimised): no step runs, and it resumes where it was.
    await page.clock.runFor(10_000);
    const before = await pose(page);
    await page.evaluate(() => {
      Object.defineProperty(document, "visibilityState", { value: "hidden", configurable: true });
      document.dispatchEvent(new Event("visibilitychange"));
    });
    await page.clock.runFor(15_000);
    expect(await pose(page)).toEqual(before);
    await page.evaluate(() => {
      Object.defineProperty(document, "visibilityState", { value: "visible", configurable: true });
      document.dispatchEvent(new Event("visibilitychange"));
    });
    await page.clock.runFor(10_000);
    near((await pose(page)).scale, 1.1);
    await close();
  });

  it("stands still when the system asks for reduced motion", async () => {
    const { page, close } = await openPaused();
    await page.clock.runFor(5_000);
    await page.emulateMedia({ reducedMotion: "reduce" });
    // The media query's change reaches the page on its next rendering update, not at once.
    const rest = "matrix(1.05, 0, 0, 1.05, 0, 0)";
    await expect.poll(async () => (await picture(page)).transform).toBe(rest);
    await page.clock.runFor(20_000);
    expect((await picture(page)).transform).toBe(rest);
    await close();
  });
});
