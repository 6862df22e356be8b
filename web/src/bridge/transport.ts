// The one place that touches the back end's script interface. The launcher injects
// `window.__VANTOREL_IPC__` into the top frame before the page's scripts run; browser tests put
// a scripted fake in its place, so everything above this file runs unmodified against either.
import { claimEarlyCall, EARLY_CALLS_GLOBAL, noteEarlyCall } from "./early";

/** The object the back end injects (frozen, non-writable). */
export interface VantorelIpc {
  readonly key: string;
  /** Resolves with the answer; rejects with the error text (a string). */
  invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown>;
  /** Calls `fn` for every event sent to this window; answers the function that stops it. */
  onEvent(fn: (event: string, payload: unknown) => void): () => void;
  __dispatch(event: string, payload: unknown): void;
}

declare global {
  interface Window {
    __VANTOREL_IPC__?: VantorelIpc;
  }
}

/** Rejection text when the page runs outside the launcher (no injected interface). */
export const BRIDGE_UNAVAILABLE = "bridge unavailable: the page is not running in the launcher";

export function transport(): VantorelIpc | undefined {
  return typeof window === "undefined" ? undefined : window.__VANTOREL_IPC__;
}

/**
 * Invokes a command by name. Without `args` no argument object is passed at all (the back end
 * then sees `{}`), which is how commands without arguments are called. A command without
 * arguments that was sent early for the main view's first frame, called while the view mounts,
 * takes the early call's answer instead of going out again.
 */
export function invoke<T>(cmd: string, args?: Record<string, unknown>): Promise<T> {
  if (args === undefined) {
    const early = claimEarlyCall(cmd);
    if (early) return early as Promise<T>;
  }
  return send<T>(cmd, args);
}

/**
 * Sends the main view's first-frame calls at once, before the view exists; its mount calls of
 * these commands take their answers (see early.ts). Answers the promises that settle when each
 * call has ended, whatever its outcome.
 */
export function invokeEarly(commands: readonly string[]): Promise<void>[] {
  const sent = takeCallsSentByThePage();
  return commands.map((cmd) => noteEarlyCall(cmd, sent?.[cmd] ?? send(cmd)));
}

/**
 * The calls the page's first inline script already sent (see early.ts), taken once:
 * a later page script in the same load sends its own.
 */
function takeCallsSentByThePage(): Record<string, Promise<unknown>> | undefined {
  if (typeof window === "undefined") return undefined;
  const holder = window as unknown as Record<string, Record<string, Promise<unknown>> | undefined>;
  const sent = holder[EARLY_CALLS_GLOBAL];
  delete holder[EARLY_CALLS_GLOBAL];
  return sent;
}

function send<T>(cmd: string, args?: Record<string, unknown>): Promise<T> {
  const ipc = transport();
  if (!ipc) return Promise.reject(BRIDGE_UNAVAILABLE);
  try {
    const pending = args === undefined ? ipc.invoke(cmd) : ipc.invoke(cmd, args);
    return Promise.resolve(pending) as Promise<T>;
  } catch (err) {
    return Promise.reject(err);
  }
}

/** Registers an event callback on the transport; a no-op outside the launcher. */
export function onTransportEvent(fn: (event: string, payload: unknown) => void): () => void {
  const ipc = transport();
  if (!ipc) return () => {};
  return ipc.onEvent(fn);
}
