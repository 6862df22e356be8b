import type { LauncherUpdateProgress } from "../../../bridge";

/**
 * The self-update download in whole per cent (at most 100), or null while the size is unknown
 * (`total_bytes` of 0), when the bar pulses instead.
 */
export function launcherUpdatePercent(progress: LauncherUpdateProgress | null): number | null {
  if (!progress || !(progress.total_bytes > 0)) return null;
  const pct = Math.round((progress.bytes_downloaded / progress.total_bytes) * 100);
  return Math.min(100, Math.max(0, pct));
}
