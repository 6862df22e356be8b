// The calls the main view's first frame needs, sent before the view exists. Each is one of the
// view's own mount calls sent earlier: the views' wrappers hand its pending answer to the mount
// call of the same command (no arguments), so the back end sees each command once, and the
// views may read the answers that have already come to start from the right state.

/**
 * Where the main page's first inline script leaves the pending answers of the first frame's
 * calls, which it sends before the page's own script has been read and compiled
 * (build-tools/early-scripts.ts); `invokeEarly` takes them over.
 */
export const EARLY_CALLS_GLOBAL = "__VANTOREL_EARLY_CALLS__";

/** How an early call ended, once it has. */
export type EarlyOutcome = { ok: true; value: unknown } | { ok: false; error: unknown };

interface EarlyCall {
  pending: Promise<unknown>;
  outcome?: EarlyOutcome;
}

const calls = new Map<string, EarlyCall>();

/** Notes the pending answer of `cmd` sent early; answers a promise that settles with it. */
export function noteEarlyCall(cmd: string, pending: Promise<unknown>): Promise<void> {
  const call: EarlyCall = { pending };
  calls.set(cmd, call);
  return pending.then(
    (value) => {
      call.outcome = { ok: true, value };
    },
    (error: unknown) => {
      call.outcome = { ok: false, error };
    },
  );
}

/**
 * The pending answer of `cmd` sent early, for a mount call of the same command; undefined when
 * none was sent or the mount is over.
 */
export function claimEarlyCall(cmd: string): Promise<unknown> | undefined {
  return calls.get(cmd)?.pending;
}

/** How the early call of `cmd` ended, when it has by now. */
export function earlyOutcome(cmd: string): EarlyOutcome | undefined {
  return calls.get(cmd)?.outcome;
}

/** The answer of the early call of `cmd`, when it came by now; undefined otherwise. */
export function earlyAnswer<T>(cmd: string): T | undefined {
  const outcome = earlyOutcome(cmd);
  return outcome?.ok ? (outcome.value as T) : undefined;
}

/**
 * The main view's mount is over: from now on every call goes to the back end, and the early
 * answers are let go.
 */
export function endEarlyCalls(): void {
  calls.clear();
}
