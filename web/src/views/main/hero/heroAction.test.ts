import { describe, expect, it } from "vitest";
import { STATUSES, status } from "../../../../tests/browser/hero-fixtures";
import { actionFor, buttonState } from "./heroAction";
import type { HeroFlags } from "./heroAction";

const IDLE: HeroFlags = {
  isChecking: false,
  isLaunching: false,
  isRunning: false,
  isUpdating: false,
};

describe("actionFor", () => {
  it.each([
    [null, "disabled"],
    ["upToDate", "play"],
    ["updateAvailable", "update"],
    ["notInstalled", "install"],
    ["notInstalledNoManifest", "disabled"],
    ["noReleaseYet", "play"],
    ["noReleaseYetNothing", "disabled"],
    ["networkError", "play"],
    ["networkErrorNothing", "disabled"],
  ] as const)("%s gives %s", (name, action) => {
    expect(actionFor(name === null ? null : status(name))).toBe(action);
  });

  it("treats a kind it does not know as nothing to do", () => {
    expect(actionFor({ kind: "later_kind" } as never)).toBe("disabled");
  });
});

describe("buttonState", () => {
  const up = status("upToDate");
  it.each<[string, keyof typeof STATUSES | null, Partial<HeroFlags>, boolean, string, string]>([
    ["idle play", "upToDate", {}, true, "hero.action.play", "play"],
    ["idle update", "updateAvailable", {}, true, "hero.action.update", "download"],
    ["idle install", "notInstalled", {}, true, "hero.action.install", "download"],
    [
      "nothing to install",
      "notInstalledNoManifest",
      {},
      false,
      "hero.action.unavailable",
      "download",
    ],
    ["before any status", null, { isChecking: true }, false, "hero.action.unavailable", "download"],
    [
      "checking keeps the label",
      "upToDate",
      { isChecking: true },
      false,
      "hero.action.play",
      "play",
    ],
    ["launching", "upToDate", { isLaunching: true }, false, "hero.action.launching", "spinner"],
    ["running", "upToDate", { isRunning: true }, false, "hero.action.running", "running"],
    ["updating", "updateAvailable", { isUpdating: true }, false, "hero.action.updating", "spinner"],
    [
      "launching wins over running",
      "upToDate",
      { isLaunching: true, isRunning: true },
      false,
      "hero.action.launching",
      "spinner",
    ],
  ])("%s", (_, name, flags, enabled, labelKey, icon) => {
    const state = buttonState(name === null ? null : status(name), { ...IDLE, ...flags });
    expect(state).toMatchObject({ enabled, labelKey, icon, pending: false });
  });

  it("keeps the action from the status while something is under way", () => {
    expect(buttonState(up, { ...IDLE, isRunning: true }).action).toBe("play");
  });
});
