// The built page in Chromium, served as the launcher serves it, against the fake back end.
import { describe, expect, it } from "vitest";
import { openPage } from "./helpers";

describe("main window page", () => {
  it("renders the main view with the version from the back end", async () => {
    const { page, fake, errors } = await openPage("/index.html");
    await page.getByText("Launcher v0.5.12").waitFor();
    await page.getByRole("button", { name: "Settings" }).waitFor();
    // Asked once, before the first render: the footer's and the settings drawer's About's mount
    // reads both take that answer.
    const version = await fake.callsOf("plugin:app|version");
    expect(version.map((c) => c.hasArgs)).toEqual([false]);
    expect(
      await page.evaluate(() => document.documentElement.classList.contains("toast-window")),
    ).toBe(false);
    expect(await page.evaluate(() => getComputedStyle(document.body).backgroundImage)).toContain(
      "linear-gradient",
    );
    expect(errors).toEqual([]);
    await page.close();
  });

  it("loads the fonts and the wordmark from its own files, with no network", async () => {
    const { page, requests } = await openPage("/index.html");
    await page.getByText("Launcher v0.5.12").waitFor();
    const fonts = await page.evaluate(async () => {
      await Promise.all([
        document.fonts.load('300 16px "Noto Sans"'),
        document.fonts.load('400 16px "Noto Sans"'),
        document.fonts.load('700 16px "Noto Sans"'),
        document.fonts.load('400 16px "Suez One"'),
      ]);
      return [...document.fonts]
        .filter((f) => f.status === "loaded")
        .map((f) => `${f.family.replace(/"/g, "")} ${f.weight}`)
        .sort();
    });
    // The display fallback (Noto Sans Bold for the scripts the display face lacks) loads when
    // the page shows such a character; it is one of the page's own files as well.
    expect(fonts.filter((f) => f !== "Vantorel Display Fallback 400")).toEqual([
      "Noto Sans 300",
      "Noto Sans 400",
      "Noto Sans 700",
      "Suez One 400",
    ]);
    const img = page.getByAltText("Vantorel");
    await page.waitForFunction(() => (document.querySelector("img") as HTMLImageElement).complete);
    expect(
      await img.evaluate((el: HTMLImageElement) => [el.naturalWidth, el.naturalHeight]),
    ).toEqual([416, 289]);
    // An English page has no letter beyond Noto Sans's Latin subsets: the whole faces stay unread.
    expect(requests).toContain("/fonts/NotoSans-Regular-Latin.ttf");
    for (const face of ["Light", "Regular", "Bold"]) {
      expect(requests, face).not.toContain(`/fonts/NotoSans-${face}.ttf`);
    }
    await page.close();
  });

  it("reads the whole Noto Sans face for a language beyond its Latin subset", async () => {
    const { page, requests } = await openPage("/index.html", {}, { locale: "ru-RU" });
    await page.getByText("Лаунчер v0.5.12").waitFor();
    const drawn = await page.evaluate(async () => {
      await document.fonts.ready;
      return document.fonts.check('400 16px "Noto Sans"', "Лаунчер");
    });
    expect(drawn).toBe(true);
    expect(requests).toContain("/fonts/NotoSans-Regular.ttf");
    await page.close();
  });

  it('shows no version while it is held back, and "?" when it fails', async () => {
    const { page, fake } = await openPage("/index.html", {
      hold: ["plugin:app|version"],
    });
    await fake.waitForCall("plugin:app|version");
    const footer = page.locator('footer[data-first-frame="version"]');
    await footer.waitFor();
    expect(await footer.textContent()).toBe("");
    expect(await fake.release("plugin:app|version", "9.9.9")).toBe(1);
    await page.getByText("Launcher v9.9.9").waitFor();
    await page.close();

    const failed = await openPage("/index.html", {
      rejections: { "plugin:app|version": "app.version not allowed by ACL" },
    });
    await failed.fake.waitForCall("plugin:app|version");
    await failed.page.getByText("Launcher v?").waitFor();
    await failed.page.close();
  });
});

describe("toast window page", () => {
  it("marks the root transparent before the first paint and renders the toast view", async () => {
    const { page } = await openPage("/index.html?view=toast");
    await page.locator('[data-view="toast"]').waitFor({ state: "attached" });
    const looks = await page.evaluate(() => ({
      marked: document.documentElement.classList.contains("toast-window"),
      inline: document.documentElement.style.background,
      html: getComputedStyle(document.documentElement).backgroundColor,
      body: getComputedStyle(document.body).backgroundColor,
      bodyImage: getComputedStyle(document.body).backgroundImage,
      root: getComputedStyle(document.getElementById("root")!).backgroundColor,
    }));
    expect(looks).toEqual({
      marked: true,
      inline: expect.stringContaining("transparent"),
      html: "rgba(0, 0, 0, 0)",
      body: "rgba(0, 0, 0, 0)",
      bodyImage: "none",
      root: "rgba(0, 0, 0, 0)",
    });
    await page.close();
  });

  it("a fragment that contains toast chooses the toast view too", async () => {
    const { page } = await openPage("/index.html#toast");
    await page.locator('[data-view="toast"]').waitFor({ state: "attached" });
    expect(await page.getByText(/Launcher v/).count()).toBe(0);
    await page.close();
  });
});
