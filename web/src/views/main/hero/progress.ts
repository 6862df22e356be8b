// Sizes and shares of a download. Byte counts are plain numbers: archives pass 2 GiB, so no
// 32-bit integer operation may touch them.
import type { UpdateProgress } from "../../../bridge";
import type { KeyedText } from "./text";

const KIB = 1024;
const MIB = 1024 * 1024;
const GIB = 1024 * 1024 * 1024;

/** A byte count as the player reads it; "." as the decimal point and the units in every language. */
export function formatBytes(n: number): string {
  if (n < KIB) return `${n} B`;
  if (n < MIB) return `${(n / KIB).toFixed(1)} KB`;
  if (n < GIB) return `${(n / MIB).toFixed(1)} MB`;
  return `${(n / GIB).toFixed(2)} GB`;
}

// Multiplying first keeps exact halves exact: 29 of 200 is 14.5 %, where 29 / 200 × 100 gives
// 14.499999999999998 and would round down.
function share(done: number, total: number): number {
  return (done * 100) / total;
}

/** The share of the download done, in whole per cent (a half going up), at most 100. */
export function downloadPercent(done: number, total: number): number {
  return Math.min(100, Math.round(share(done, total)));
}

/** The filled width of the progress bar, in per cent (unrounded). */
export function progressBarPercent(progress: UpdateProgress | null): number {
  if (!progress) return 0;
  if (progress.phase !== "download") return 100;
  if (!(progress.total_bytes > 0)) return 0;
  return Math.min(100, share(progress.bytes_downloaded, progress.total_bytes));
}

/** What the status line says while an install or update runs. */
export function progressText(progress: UpdateProgress | null): KeyedText {
  if (!progress) return { key: "hero.action.updating" };
  if (progress.phase === "verify") return { key: "hero.progress.verifying" };
  if (progress.phase === "extract") return { key: "hero.progress.installing" };
  const done = formatBytes(progress.bytes_downloaded);
  if (progress.total_bytes > 0) {
    return {
      key: "hero.progress.downloading",
      values: {
        pct: String(downloadPercent(progress.bytes_downloaded, progress.total_bytes)),
        done,
        total: formatBytes(progress.total_bytes),
      },
    };
  }
  return { key: "hero.progress.downloading_simple", values: { done } };
}
