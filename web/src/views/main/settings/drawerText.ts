import type { AccountSummary, Branch, UpdateStatus, VerifyReport } from "../../../bridge";

/** The translation key of a channel's name, as the selectors and the switch toast show it. */
export const CHANNEL_LABEL_KEYS: Record<Branch, string> = {
  prod: "settings.branch.prod",
  public_test: "settings.branch.public_test",
  test: "settings.branch.test",
  dev: "settings.branch.dev",
};

export type VerifyTone = "ok" | "warn" | "error";

/** What the verify result line shows: a tone, and a translation key with its count or a text. */
export type VerifyLine =
  { tone: VerifyTone; key: string; count?: number } | { tone: "error"; text: string };

/** The verify result line for a report of the back end. */
export function verifyLine(report: VerifyReport): VerifyLine {
  switch (report.kind) {
    case "ok":
      return { tone: "ok", key: "settings.toast.verify_ok", count: report.files_checked };
    case "no_manifest":
      return { tone: "warn", key: "settings.toast.verify_no_manifest" };
    case "game_dir_missing":
      return { tone: "error", key: "settings.toast.verify_game_dir_missing" };
    case "not_installed":
      return { tone: "warn", key: "settings.toast.verify_not_installed" };
    case "mismatch":
      return {
        tone: "error",
        key: "settings.toast.verify_mismatch",
        count: (report.missing?.length ?? 0) + (report.wrong_size?.length ?? 0),
      };
    default:
      return { tone: "error", text: `unexpected verify report: ${JSON.stringify(report)}` };
  }
}

/** The installed game version shown in About, or null when there is none to show. */
export function installedGameVersion(status: UpdateStatus | null): string | null {
  if (!status) return null;
  switch (status.kind) {
    case "up_to_date":
      return status.installed_version ?? null;
    case "update_available":
    case "no_release_yet":
    case "network_error":
      return status.installed?.installed_version ?? null;
    default:
      return null;
  }
}

/** The platform's name for About, from the web view's user agent (never translated). */
export function platformName(userAgent: string, platform: string): string {
  const ua = userAgent.toLowerCase();
  if (ua.includes("windows")) return "Windows";
  if (ua.includes("mac")) return "macOS";
  if (ua.includes("linux")) return "Linux";
  return platform || "?";
}

/** An account's name as the page shows it: the trimmed nickname, or "#" and the player id. */
export function accountDisplayName(account: AccountSummary): string {
  const nickname = account.nickname?.trim() ?? "";
  return nickname !== "" ? nickname : `#${account.player_id}`;
}
