/**
 * Settles as `pending` does when it settles first; otherwise fails after `ms` with an Error
 * whose message is `text`. The timer is cleared as soon as either side settles. The command
 * behind `pending` is not stopped: its late answer is simply ignored.
 */
export function withTimeout<T>(pending: Promise<T>, ms: number, text: string): Promise<T> {
  return new Promise<T>((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(text)), ms);
    pending.then(
      (value) => {
        clearTimeout(timer);
        resolve(value);
      },
      (err: unknown) => {
        clearTimeout(timer);
        reject(err);
      },
    );
  });
}

/** The time limits the views put on their slow calls, with the failure texts. */
export const TIMEOUTS = {
  checkForUpdate: { ms: 25_000, text: "Status check timed out" },
  checkLauncherUpdate: { ms: 20_000, text: "Launcher update check timed out" },
  checkServerStatus: { ms: 10_000, text: "server status timed out" },
  fetchNews: { ms: 20_000, text: "News refresh timed out" },
  refreshPushFeed: { ms: 20_000, text: "Notification refresh timed out" },
} as const;
