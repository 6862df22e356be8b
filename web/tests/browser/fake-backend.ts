// A scripted stand-in for the launcher's back end. `installFakeBackend` defines
// `window.__VANTOREL_IPC__` with the same shape the launcher injects, plus a control object
// `window.__VANTOREL_FAKE__` through which a test reads every call, answers or rejects on cue,
// holds answers back and sends events. In Chromium it is installed with page.addInitScript, so
// it must stay self-contained: no imports, no references to anything outside the function.

export interface FakeBackendConfig {
  /** Answers by command name (cloned through JSON, as the real transport does). */
  answers?: Record<string, unknown>;
  /** Rejection texts by command name. */
  rejections?: Record<string, string>;
  /** Commands whose calls stay pending until the test releases or fails them. */
  hold?: string[];
  /** Make the global non-configurable, as the launcher does (default true). */
  lockGlobal?: boolean;
}

export interface RecordedCall {
  seq: number;
  cmd: string;
  /** The argument object exactly as the page passed it; undefined when it passed none. */
  args: Record<string, unknown> | undefined;
  hasArgs: boolean;
  state: "answered" | "rejected" | "held";
}

export interface FakeControl {
  calls: RecordedCall[];
  setAnswer(cmd: string, value: unknown): void;
  setRejection(cmd: string, text: string): void;
  setHold(cmd: string, hold: boolean): void;
  /** Settles the held calls of `cmd` with `value`; answers how many were settled. */
  release(cmd: string, value: unknown): number;
  /** Rejects the held calls of `cmd` with `text`; answers how many were settled. */
  fail(cmd: string, text: string): number;
  emit(event: string, payload: unknown): void;
  listenerCount(): number;
  clearCalls(): void;
}

declare global {
  interface Window {
    __VANTOREL_FAKE__?: FakeControl;
  }
}

export function installFakeBackend(config: FakeBackendConfig = {}): void {
  const clone = (v: unknown): unknown => (v === undefined ? null : JSON.parse(JSON.stringify(v)));
  const answers: Record<string, unknown> = {
    "plugin:app|version": "0.5.12",
    "plugin:app|name": "Vantorel Launcher",
    "plugin:event|unlisten": null,
    ...(config.answers ?? {}),
  };
  const rejections: Record<string, string> = { ...(config.rejections ?? {}) };
  const held = new Set<string>(config.hold ?? []);
  const pending: {
    cmd: string;
    call: RecordedCall;
    resolve: (v: unknown) => void;
    reject: (e: unknown) => void;
  }[] = [];
  const listeners = new Set<(event: string, payload: unknown) => void>();
  const calls: RecordedCall[] = [];
  let seq = 0;
  let nextEventId = 1;
  const key = Array.from({ length: 32 }, (_, i) => "0123456789abcdef"[(i * 7 + 3) % 16]).join("");

  function answerFor(cmd: string): unknown {
    if (cmd === "plugin:event|listen" && !(cmd in answers)) return nextEventId++;
    return cmd in answers ? answers[cmd] : null;
  }

  const ipc = {
    key,
    invoke(cmd: string, args?: Record<string, unknown>): Promise<unknown> {
      const call: RecordedCall = {
        seq: ++seq,
        cmd,
        args: args === undefined ? undefined : (clone(args) as Record<string, unknown>),
        hasArgs: args !== undefined,
        state: "answered",
      };
      calls.push(call);
      if (held.has(cmd)) {
        call.state = "held";
        return new Promise((resolve, reject) => pending.push({ cmd, call, resolve, reject }));
      }
      if (cmd in rejections) {
        call.state = "rejected";
        return Promise.reject(rejections[cmd]);
      }
      return Promise.resolve(clone(answerFor(cmd)));
    },
    onEvent(fn: (event: string, payload: unknown) => void): () => void {
      listeners.add(fn);
      return () => {
        listeners.delete(fn);
      };
    },
    __dispatch(event: string, payload: unknown): void {
      for (const fn of Array.from(listeners)) fn(event, clone(payload));
    },
  };

  function settle(cmd: string, ok: boolean, value: unknown): number {
    let n = 0;
    for (let i = 0; i < pending.length;) {
      const p = pending[i];
      if (p.cmd !== cmd) {
        i++;
        continue;
      }
      pending.splice(i, 1);
      p.call.state = ok ? "answered" : "rejected";
      if (ok) p.resolve(clone(value));
      else p.reject(value);
      n++;
    }
    return n;
  }

  const control: FakeControl = {
    calls,
    setAnswer(cmd, value) {
      answers[cmd] = value;
      delete rejections[cmd];
    },
    setRejection(cmd, text) {
      rejections[cmd] = text;
    },
    setHold(cmd, hold) {
      if (hold) held.add(cmd);
      else held.delete(cmd);
    },
    release: (cmd, value) => settle(cmd, true, value),
    fail: (cmd, text) => settle(cmd, false, text),
    emit: (event, payload) => ipc.__dispatch(event, payload),
    listenerCount: () => listeners.size,
    clearCalls() {
      calls.length = 0;
    },
  };

  const lock = config.lockGlobal !== false;
  Object.defineProperty(window, "__VANTOREL_IPC__", {
    value: Object.freeze(ipc),
    writable: false,
    configurable: !lock,
    enumerable: false,
  });
  Object.defineProperty(window, "__VANTOREL_FAKE__", {
    value: control,
    writable: false,
    configurable: !lock,
    enumerable: false,
  });
}
