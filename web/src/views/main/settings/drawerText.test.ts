import { describe, expect, it } from "vitest";
import type { UpdateStatus, VerifyReport } from "../../../bridge";
import { accountDisplayName, installedGameVersion, platformName, verifyLine } from "./drawerText";

const manifest = {
  version: "1.5.0",
  platform: "windows-x64",
  url: "https://downloads.example.invalid/g.zip",
  size_bytes: 1,
  sha256: "0".repeat(64),
  changelog_html: "",
  published_at: "2026-02-20T00:00:00Z",
  filename: null,
  branch: "prod",
};
const installed = {
  installed_version: "1.4.0",
  installed_platform: "windows-x64",
  installed_path: "/g",
  last_check_utc: "2026-01-01T00:00:00Z",
  file_manifest: null,
};

describe("verifyLine", () => {
  const cases: [string, VerifyReport, ReturnType<typeof verifyLine>][] = [
    [
      "ok",
      { kind: "ok", files_checked: 12 },
      { tone: "ok", key: "settings.toast.verify_ok", count: 12 },
    ],
    [
      "no manifest",
      { kind: "no_manifest" },
      { tone: "warn", key: "settings.toast.verify_no_manifest" },
    ],
    [
      "folder gone",
      { kind: "game_dir_missing" },
      { tone: "error", key: "settings.toast.verify_game_dir_missing" },
    ],
    [
      "not installed",
      { kind: "not_installed" },
      { tone: "warn", key: "settings.toast.verify_not_installed" },
    ],
    [
      "2 missing and 1 wrong size count 3",
      {
        kind: "mismatch",
        missing: ["a", "b"],
        wrong_size: [{ path: "c", expected_bytes: 1, actual_bytes: 2 }],
      },
      { tone: "error", key: "settings.toast.verify_mismatch", count: 3 },
    ],
  ];
  it.each(cases)("%s", (_name, report, line) => {
    expect(verifyLine(report)).toEqual(line);
  });

  it("an unknown report is an error line, not a success", () => {
    expect(verifyLine({ kind: "later" } as unknown as VerifyReport).tone).toBe("error");
  });
});

describe("installedGameVersion", () => {
  const cases: [string, UpdateStatus | null, string | null][] = [
    ["no status yet", null, null],
    [
      "up to date",
      {
        kind: "up_to_date",
        installed_version: "1.4.0",
        installed_path: "/g",
        checked_at: "",
        manifest,
      },
      "1.4.0",
    ],
    ["update available", { kind: "update_available", installed, manifest }, "1.4.0"],
    ["no release yet", { kind: "no_release_yet", installed }, "1.4.0"],
    ["network error with a record", { kind: "network_error", message: "x", installed }, "1.4.0"],
    ["network error without one", { kind: "network_error", message: "x", installed: null }, null],
    ["not installed", { kind: "not_installed", manifest }, null],
  ];
  it.each(cases)("%s", (_name, status, version) => {
    expect(installedGameVersion(status)).toBe(version);
  });
});

describe("platformName", () => {
  const cases: [string, string, string][] = [
    ["Mozilla/5.0 (Windows NT 10.0; Win64; x64)", "Win32", "Windows"],
    ["Mozilla/5.0 (Macintosh; Intel Mac OS X 14_0)", "MacIntel", "macOS"],
    ["Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15", "Linux x86_64", "Linux"],
    ["mozilla/5.0 (x11; LINUX)", "", "Linux"],
    ["SomeAgent/1.0", "FreeBSD amd64", "FreeBSD amd64"],
    ["SomeAgent/1.0", "", "?"],
  ];
  it.each(cases)("%s", (ua, platform, name) => {
    expect(platformName(ua, platform)).toBe(name);
  });
});

describe("accountDisplayName", () => {
  const cases: [string | null, string][] = [
    ["  Mira  ", "Mira"],
    ["   ", "#42"],
    [null, "#42"],
  ];
  it.each(cases)("%j", (nickname, name) => {
    expect(accountDisplayName({ player_id: 42, nickname, branch: "prod", expires_at: 0 })).toBe(
      name,
    );
  });
});
