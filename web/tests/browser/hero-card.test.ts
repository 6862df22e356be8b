// The hero card in the built page: what the button, the status line and the branch chip show for
// each answer of the back end.
import { describe, expect, it } from "vitest";
import type { FakeBackendConfig } from "./fake-backend";
import { HERO_ANSWERS, STATUSES } from "./hero-fixtures";
import { cardShows, openHeroPage } from "./hero-page";
import type { CardView } from "./hero-page";

const open = (config: FakeBackendConfig = {}) => openHeroPage(config);
const openPaused = (config: FakeBackendConfig = {}) => openHeroPage(config, { paused: true });
const serverStatus = (change: Record<string, unknown>) => ({
  ...(HERO_ANSWERS.check_server_status as object),
  ...change,
});

describe("button and status line for each update status", () => {
  it("before the first answer and when that first check fails", async () => {
    const { page, fake, close } = await openPaused({ hold: ["check_for_update"] });
    await fake.waitForCall("check_for_update");
    // Before the first answer nothing is claimed: a busy button named "Checking", no line yet.
    await cardShows(page, { label: "", enabled: false, icon: "spinner", status: "" });
    await page.getByRole("button", { name: "Checking", exact: true }).waitFor();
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
