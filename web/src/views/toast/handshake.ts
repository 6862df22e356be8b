import { listen, toastWindowReady } from "../../bridge";
import type { ToastPayload, UnlistenFn } from "../../bridge";

/**
 * Toasts that the back end handed over to a view that was torn down before the answer came
 * (the page keeps running, the view mounts again): the next mount shows them first.
 */
let toastCarryOver: ToastPayload[] = [];

/**
 * The toast page's start: listen to "toast://show", and only once that listener stands ask the
 * back end for the toasts it queued meanwhile (it sends events only after that call, so every
 * toast arrives exactly once). `push` receives each event as a list of one and the queue as one
 * list; `ready` runs once whatever the outcome. Answers the teardown.
 */
export function startToastHandshake(
  push: (payloads: ToastPayload[]) => void,
  ready: () => void,
): () => void {
  let torn = false;
  let unlisten: UnlistenFn | null = null;

  void (async () => {
    let queued: ToastPayload[] = [];
    try {
      const off = await listen("toast://show", (e) => {
        if (!torn) push([e.payload]);
      });
      if (torn) {
        off();
      } else {
        unlisten = off;
      }
      const answer = await toastWindowReady();
      if (Array.isArray(answer)) queued = answer;
    } catch {
      // A failed call leaves nothing to show; the view still becomes ready.
    }
    const combined = [...toastCarryOver, ...queued];
    toastCarryOver = [];
    if (torn) {
      toastCarryOver = combined;
      return;
    }
    push(combined);
    ready();
  })();

  return () => {
    torn = true;
    unlisten?.();
    unlisten = null;
  };
}
