// Update statuses as the back end writes them, for the hero card's tests.
import type { InstalledState, Manifest, UpdateStatus } from "../../src/bridge";

export function manifest(version: string): Manifest {
  return {
    version,
    platform: "windows-x64",
    url: `https://downloads.example.invalid/vantorel-${version}.zip`,
    size_bytes: 3_221_225_472,
    sha256: "0".repeat(64),
    changelog_html: "<p>notes</p>",
    published_at: "2025-01-01T00:00:00Z",
    filename: null,
    branch: null,
  };
}

export function installed(version: string): InstalledState {
  return {
    installed_version: version,
    installed_platform: "windows-x64",
    installed_path: "C:\\Vantorel\\Game",
    last_check_utc: "2025-01-01T00:00:00Z",
    file_manifest: null,
  };
}

export const STATUSES = {
  upToDate: {
    kind: "up_to_date",
    installed_version: "1.4.0",
    installed_path: "C:\\Vantorel\\Game",
    checked_at: "2025-01-01T00:00:00Z",
    manifest: manifest("1.4.0"),
  },
  updateAvailable: {
    kind: "update_available",
    installed: installed("1.3.2"),
    manifest: manifest("1.4.0"),
  },
  notInstalled: { kind: "not_installed", manifest: manifest("1.4.0") },
  notInstalledNoManifest: { kind: "not_installed", manifest: null },
  noReleaseYet: { kind: "no_release_yet", installed: installed("1.3.2") },
  noReleaseYetNothing: { kind: "no_release_yet", installed: null },
  networkError: {
    kind: "network_error",
    message: "HTTP error: connection refused",
    installed: installed("1.3.2"),
  },
  networkErrorNothing: {
    kind: "network_error",
    message: "HTTP error: connection refused",
    installed: null,
  },
} as const satisfies Record<string, UpdateStatus | Record<string, unknown>>;

/** A status by name, typed as the card receives it. */
export function status(name: keyof typeof STATUSES): UpdateStatus {
  return STATUSES[name] as unknown as UpdateStatus;
}

/** A healthy launcher on the Live branch, as the card's browser tests start from. */
export const HERO_ANSWERS: Record<string, unknown> = {
  check_for_update: STATUSES.upToDate,
  check_launcher_update: null,
  check_server_status: {
    online: true,
    branch: "prod",
    host: "127.0.0.1:8080",
    player_count: 128,
    stale: false,
  },
  get_branch: "prod",
  is_dev_mode_available: false,
  is_dev_mode_unlocked: false,
  get_platform: "windows-x64",
  get_playtime_stats: { total_seconds: 0, last_played_at: null },
  fetch_news: [],
};
