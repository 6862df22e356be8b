import type { Monitor } from "../../bridge";

/** Room left under the window on its monitor, in logical pixels. */
export const FIT_MONITOR_MARGIN = 120;
/** Added to the content height so that no scroll bar appears at the last pixel. */
export const FIT_EXTRA = 2;

/**
 * The window height that shows the whole page: the content height plus a little, rounded up,
 * but never taller than the monitor (in logical pixels) less the margin, rounded down.
 */
export function fitHeight(contentHeight: number, monitor: Monitor | null): number {
  const wanted = Math.ceil(contentHeight + FIT_EXTRA);
  if (!monitor || !(monitor.scaleFactor > 0)) return wanted;
  const logical = monitor.size.height / monitor.scaleFactor;
  return Math.floor(Math.min(wanted, logical - FIT_MONITOR_MARGIN));
}
