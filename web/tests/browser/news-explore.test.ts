// The Explore tiles and the in-app browser overlay in Chromium.
import { describe, expect, it } from "vitest";
import { openMain } from "./main-fixtures";
import { LINKS, settlePage, shellOpened } from "./news-fixtures";

describe("explore tiles", () => {
  it("shows the three tiles with their hosts; the app opens in the system browser", async () => {
    const { page, fake } = await openMain();
    const section = page.getByRole("region", { name: "Explore Vantorel" });
    await section.waitFor();
    const tiles = await section
      .getByRole("button")
      .evaluateAll((buttons) =>
        buttons.map((b) =>
          [...b.querySelectorAll(":scope > span:last-child > span")].map((s) => s.textContent),
        ),
      );
    expect(tiles).toEqual([
      ["Vantorel App", new URL(LINKS.webAppUrl).host],
      ["Wiki", LINKS.wikiHost],
      ["Armory", LINKS.armoryHost],
    ]);
    await section.getByRole("button", { name: /Vantorel App/ }).click();
    await expect.poll(() => shellOpened(fake)).toEqual([LINKS.webAppUrl]);
    await settlePage(page);
    expect(await page.locator('[data-testid="in-app-browser"]').count()).toBe(0);
    await page.close();
  });

  it.each([
    ["Wiki", `https://${LINKS.wikiHost}/wiki/`, "Back"],
    ["Armory", `https://${LINKS.armoryHost}/armory/`, "Close"],
  ])("%s opens inside the launcher, over the whole window", async (tile, url, leave) => {
    const { page, fake } = await openMain();
    await page
      .getByRole("region", { name: "Explore Vantorel" })
      .getByRole("button", { name: new RegExp(tile) })
      .click();
    const overlay = page.getByRole("region", { name: tile });
    await overlay.waitFor();
    expect(await overlay.locator("iframe").getAttribute("src")).toBe(url);
    expect(await overlay.locator("iframe").getAttribute("title")).toBe(tile);
    // It covers the window, the fixed header included.
    const cover = await page.evaluate(() => {
      const el = document.querySelector('[data-testid="in-app-browser"]')!;
      const r = el.getBoundingClientRect();
      const corners = [
        [2, 2],
        [innerWidth - 2, 2],
        [2, innerHeight - 2],
        [innerWidth - 2, innerHeight - 2],
      ].every(([x, y]) => el.contains(document.elementFromPoint(x, y)));
      return { w: r.width === innerWidth, h: r.height === innerHeight, corners };
    });
    expect(cover).toEqual({ w: true, h: true, corners: true });
    // Open externally hands the address over and leaves the overlay open.
    await overlay.getByRole("button", { name: "Open externally" }).click();
    await expect.poll(() => shellOpened(fake)).toEqual([url]);
    expect(await overlay.count()).toBe(1);
    await overlay.getByRole("button", { name: leave, exact: true }).click();
    await overlay.waitFor({ state: "detached" });
    await page.close();
  });
});
