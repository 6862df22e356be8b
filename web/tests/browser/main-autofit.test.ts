// The main window fits its height to the page: on the frame after the page's shape changes,
// never taller than its monitor allows, and centred only after the first fit.
import { describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import type { FakeBackend } from "./helpers";
import { openMain, waitEnabled } from "./main-fixtures";

const monitor = (height: number, scaleFactor: number) => ({
  name: "screen",
  position: { x: 0, y: 0 },
  size: { width: 1920, height },
  scaleFactor,
});

async function sizes(fake: FakeBackend) {
  return (await fake.callsOf("plugin:window|set_size")).map((c) => c.args);
}

/** Makes the banner appear (a failing refresh), which changes the page's shape. */
async function showBanner(page: Page, fake: FakeBackend) {
  await fake.setRejection("check_for_update", "HTTP error: 503");
  await waitEnabled(page, "Check for updates");
  await page.getByRole("button", { name: "Check for updates" }).click();
  await page.getByRole("alert").waitFor();
}

describe("window auto-fit", () => {
  it("caps the height at the monitor's logical height less 120", async () => {
    // 1080 physical pixels at 1.5 are 720 logical: at most 600. 300 at 1.5: at most 80.
    for (const [mon, cap] of [
      [monitor(1080, 1.5), 600],
      [monitor(300, 1.5), 80],
    ] as const) {
      const { page, fake } = await openMain({
        answers: { "plugin:window|current_monitor": mon },
      });
      await fake.waitForCall("plugin:window|center");
      const [first] = await sizes(fake);
      const content = await page.evaluate(() => document.querySelector("main")!.scrollHeight);
      expect(first).toEqual({
        width: 1100,
        height: Math.min(cap, Math.ceil(content + 2)),
      });
      await page.close();
    }
  });

  it("follows the content, and centres only after the first fit that worked", async () => {
    const { page, fake } = await openMain({
      answers: { "plugin:window|current_monitor": null },
      rejections: { "plugin:window|set_size": "window.set_size not allowed by ACL" },
    });
    await fake.waitForCall("plugin:window|set_size");
    await page.evaluate(() => document.fonts.ready);
    await page.waitForTimeout(200);
    expect(await fake.callsOf("plugin:window|center")).toHaveLength(0);

    await fake.setAnswer("plugin:window|set_size", null);
    await showBanner(page, fake);
    await fake.waitForCall("plugin:window|center");
    const withBanner = await page.evaluate(() =>
      Math.ceil(document.querySelector("main")!.scrollHeight + 2),
    );
    expect((await sizes(fake)).at(-1)).toEqual({ width: 1100, height: withBanner });

    // Later fits (the banner going away, a language change) only resize. How many fits the
    // banner's coming took depends on how its frames fell; the window ends at the page's new
    // height.
    await page.getByRole("alert").getByRole("button", { name: "Dismiss" }).click();
    await page.getByRole("alert").waitFor({ state: "detached" });
    const without = await page.evaluate(() =>
      Math.ceil(document.querySelector("main")!.scrollHeight + 2),
    );
    expect(without).toBeLessThan(withBanner);
    await expect
      .poll(async () => (await sizes(fake)).at(-1))
      .toEqual({ width: 1100, height: without });
    const fitsBefore = (await sizes(fake)).length;
    await page.getByRole("button", { name: "Settings" }).click();
    await page.getByRole("button", { name: /Language/ }).click();
    await page.getByRole("option", { name: "Deutsch" }).click();
    await fake.waitForCall("plugin:window|set_size", fitsBefore + 1);
    await page.waitForTimeout(200);
    expect(await fake.callsOf("plugin:window|center")).toHaveLength(1);
    await page.close();
  });
});
