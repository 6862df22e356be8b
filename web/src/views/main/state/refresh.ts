/** The periodic refresh, while the document is visible. */
export const REFRESH_PERIOD_MS = 600_000;
/** A focus or visibility change refreshes only this long after the last refresh step. */
export const FOCUS_REFRESH_GAP_MS = 60_000;
/** The server status line is checked this often, visible or not. */
export const SERVER_STATUS_PERIOD_MS = 45_000;
/** The toast bar hides itself this long after its message was set. */
export const TOAST_DISMISS_MS = 7_000;

/** Whether a focus or visibility change should start a refresh step now. */
export function focusRefreshDue(now: number, lastRefresh: number, visible: boolean): boolean {
  return visible && now - lastRefresh >= FOCUS_REFRESH_GAP_MS;
}

/** A count for a small badge: "99+" above 99. */
export function badgeText(count: number): string {
  return count > 99 ? "99+" : String(count);
}
