import { describe, expect, it } from "vitest";
import type { Branch, UpdateProgress, UpdateStatus } from "../../../bridge";
import { STATUSES, status } from "../../../../tests/browser/hero-fixtures";
import { i18n } from "../../../i18n";
import { statusLine } from "./statusLine";

function line(
  name: keyof typeof STATUSES | null,
  options: {
    branch?: Branch;
    isChecking?: boolean;
    isUpdating?: boolean;
    updateProgress?: UpdateProgress | null;
  } = {},
): string {
  const s: UpdateStatus | null = name === null ? null : status(name);
  const text = statusLine({
    status: s,
    branch: options.branch ?? "prod",
    isChecking: options.isChecking ?? false,
    isUpdating: options.isUpdating ?? false,
    updateProgress: options.updateProgress ?? null,
  });
  return i18n.getFixedT("en")(text.key, text.values);
}

describe("statusLine (English)", () => {
  it.each<[string, string, string]>([
    ["before any status, while checking", line(null, { isChecking: true }), "Checking for updates"],
    ["when the first check failed", line(null), "Launcher ready"],
    ["up to date", line("upToDate"), "Installed 1.4.0"],
    ["update available", line("updateAvailable"), "Update 1.4.0 available"],
    ["not installed", line("notInstalled"), "Install 1.4.0"],
    ["no release yet, installed", line("noReleaseYet"), "Installed 1.3.2"],
    ["offline, installed", line("networkError"), "Offline · 1.3.2"],
    ["offline, nothing installed", line("networkErrorNothing"), "Offline"],
    [
      "checking hides the last status",
      line("upToDate", { isChecking: true }),
      "Checking for updates",
    ],
    [
      "updating wins over checking",
      line("updateAvailable", { isChecking: true, isUpdating: true }),
      "Updating",
    ],
    [
      "updating with progress",
      line("updateAvailable", {
        isUpdating: true,
        updateProgress: { bytes_downloaded: 512, total_bytes: 2048, phase: "download" },
      }),
      "Downloading 25% · 512 B / 2.0 KB",
    ],
    [
      "progress is not shown once the update ended",
      line("upToDate", {
        updateProgress: { bytes_downloaded: 512, total_bytes: 2048, phase: "download" },
      }),
      "Installed 1.4.0",
    ],
  ])("%s", (_, actual, expected) => {
    expect(actual).toBe(expected);
  });

  it.each<[Branch, string]>([
    ["prod", "No release available"],
    ["public_test", "No Public Test build published yet"],
    ["test", "No Internal Test build published yet"],
    ["dev", "No dev build published yet"],
  ])("with no build on %s: %s", (branch, expected) => {
    expect(line("notInstalledNoManifest", { branch })).toBe(expected);
    expect(line("noReleaseYetNothing", { branch })).toBe(expected);
  });
});
