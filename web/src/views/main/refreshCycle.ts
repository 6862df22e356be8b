/** The periodic refresh, while the document is visible. */
export const REFRESH_PERIOD_MS = 600_000;
/** A focus or visibility change refreshes only this long after the last refresh step. */
export const FOCUS_REFRESH_GAP_MS = 60_000;

/** Whether a focus or visibility change should start a refresh step now. */
export function focusRefreshDue(now: number, lastRefresh: number, visible: boolean): boolean {
  return visible && now - lastRefresh >= FOCUS_REFRESH_GAP_MS;
}
