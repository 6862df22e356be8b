import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { COMMAND_CASES, UNCALLED_COMMANDS } from "../../tests/browser/command-table";
import { removeFakeBackend, useFakeBackend } from "../../tests/unit/fake";
import * as bridge from "./index";
import * as commands from "./commands";

type AnyFn = (...args: unknown[]) => Promise<unknown>;

describe("command wrappers", () => {
  it.each(COMMAND_CASES)(
    "%s(%j) calls %s with its exact keys",
    async (name, args, cmd, expected) => {
      const fake = useFakeBackend({ answers: { [cmd]: { ok: cmd } } });
      const fn = (bridge as unknown as Record<string, AnyFn>)[name];
      await expect(fn(...args)).resolves.toEqual({ ok: cmd });
      expect(fake.calls).toHaveLength(1);
      expect(fake.calls[0]).toMatchObject({ cmd, hasArgs: expected !== undefined });
      expect(fake.calls[0].args).toEqual(expected);
    },
  );

  it("has one wrapper for each of the 51 commands the front end uses", () => {
    const wrappers = Object.entries(commands).filter(([, v]) => typeof v === "function");
    const tested = new Set(COMMAND_CASES.map(([name]) => name));
    for (const [name] of wrappers) expect(tested, name).toContain(name);
    const cmds = new Set(
      COMMAND_CASES.map(([, , cmd]) => cmd).filter((cmd) => !cmd.startsWith("plugin:")),
    );
    expect(cmds.size).toBe(51);
    for (const cmd of UNCALLED_COMMANDS) expect(cmds).not.toContain(cmd);
  });

  it("passes the back end's rejection text through unchanged", async () => {
    useFakeBackend({ rejections: { get_branch: "invalid settings JSON: EOF" } });
    const err = await bridge.getBranch().catch((e: unknown) => e);
    expect(err).toBe("invalid settings JSON: EOF");
    expect(bridge.errorText(err)).toBe("invalid settings JSON: EOF");
  });

  it("rejects with a clear text when the page runs outside the launcher", async () => {
    removeFakeBackend();
    await expect(bridge.getAppVersion()).rejects.toBe(bridge.BRIDGE_UNAVAILABLE);
  });

  it("turns a transport that throws into a rejection", async () => {
    removeFakeBackend();
    Object.defineProperty(window, "__VANTOREL_IPC__", {
      configurable: true,
      value: {
        key: "k",
        invoke: () => {
          throw new Error("boom");
        },
        onEvent: () => () => {},
        __dispatch: () => {},
      },
    });
    await expect(bridge.getBranch()).rejects.toThrow("boom");
    removeFakeBackend();
  });
});

describe("errorText", () => {
  it.each([
    [new Error("Status check timed out"), "Status check timed out"],
    ["branch token rejected: server returned 403", "branch token rejected: server returned 403"],
    [{ message: "shaped like an error" }, "shaped like an error"],
    [42, "42"],
    [null, "null"],
    [undefined, "undefined"],
    [{ message: 7 }, "[object Object]"],
  ])("%j -> %j", (input, text) => {
    expect(bridge.errorText(input)).toBe(text);
  });
});

describe("withTimeout", () => {
  beforeEach(() => {
    vi.useFakeTimers();
  });
  afterEach(() => {
    vi.useRealTimers();
  });

  it("settles with the answer that comes first and clears its timer", async () => {
    const p = bridge.withTimeout(Promise.resolve("up"), 25_000, "Status check timed out");
    await expect(p).resolves.toBe("up");
    expect(vi.getTimerCount()).toBe(0);
  });

  it("passes a rejection that comes first through unchanged", async () => {
    const p = bridge.withTimeout(Promise.reject("HTTP error: refused"), 10_000, "t");
    await expect(p).rejects.toBe("HTTP error: refused");
    expect(vi.getTimerCount()).toBe(0);
  });

  it("fails with an Error carrying the text once the time is up; the late answer is ignored", async () => {
    const fake = useFakeBackend({ hold: ["check_for_update"] });
    const { ms, text } = bridge.TIMEOUTS.checkForUpdate;
    const p = bridge.withTimeout(bridge.checkForUpdate(), ms, text);
    const outcome = p.then(
      () => "resolved",
      (e: unknown) => e,
    );
    await vi.advanceTimersByTimeAsync(ms - 1);
    expect(fake.calls[0].state).toBe("held");
    await vi.advanceTimersByTimeAsync(1);
    const err = await outcome;
    expect(err).toBeInstanceOf(Error);
    expect(bridge.errorText(err)).toBe("Status check timed out");
    expect(fake.release("check_for_update", { kind: "not_installed", manifest: null })).toBe(1);
    await vi.runAllTimersAsync();
    await expect(p).rejects.toThrow("Status check timed out");
  });

  it("holds the five fixed time limits and texts", () => {
    expect(bridge.TIMEOUTS).toEqual({
      checkForUpdate: { ms: 25_000, text: "Status check timed out" },
      checkLauncherUpdate: { ms: 20_000, text: "Launcher update check timed out" },
      checkServerStatus: { ms: 10_000, text: "server status timed out" },
      fetchNews: { ms: 20_000, text: "News refresh timed out" },
      refreshPushFeed: { ms: 20_000, text: "Notification refresh timed out" },
    });
  });
});

describe("listen", () => {
  it("registers with the framework, delivers only its event, and cleans up once", async () => {
    const fake = useFakeBackend({ answers: { "plugin:event|listen": 17 } });
    const seen: unknown[] = [];
    const unlisten = await bridge.listen("update-progress", (e) => seen.push(e));
    expect(fake.calls[0]).toMatchObject({ cmd: "plugin:event|listen" });
    expect(fake.calls[0].args).toEqual({ event: "update-progress", handler: expect.any(Number) });

    const progress = { bytes_downloaded: 5, total_bytes: 10, phase: "download" };
    fake.emit("update-progress", progress);
    fake.emit("game-exited", { exit_code: 1 });
    expect(seen).toEqual([{ event: "update-progress", payload: progress }]);

    unlisten();
    unlisten();
    fake.emit("update-progress", progress);
    expect(seen).toHaveLength(1);
    const unlistens = fake.calls.filter((c) => c.cmd === "plugin:event|unlisten");
    expect(unlistens).toHaveLength(1);
    expect(unlistens[0].args).toEqual({ event: "update-progress", eventId: 17 });
    expect(fake.listenerCount()).toBe(0);
  });

  it("still delivers events when the framework refuses the registration", async () => {
    const fake = useFakeBackend({
      rejections: { "plugin:event|listen": "event.listen not allowed by ACL" },
    });
    const seen: unknown[] = [];
    const unlisten = await bridge.listen("chat-state", (e) => seen.push(e.payload));
    fake.emit("chat-state", { connected: true });
    expect(seen).toEqual([{ connected: true }]);
    unlisten();
    expect(fake.calls.map((c) => c.cmd)).toEqual(["plugin:event|listen"]);
  });

  it("receives events sent while the registration is still pending", async () => {
    const fake = useFakeBackend({ hold: ["plugin:event|listen"] });
    const seen: unknown[] = [];
    const pending = bridge.listen("notifications-updated", (e) => seen.push(e.payload));
    fake.emit("notifications-updated", []);
    expect(seen).toEqual([[]]);
    fake.release("plugin:event|listen", 3);
    (await pending)();
  });

  it("subscribe: a clean-up before the registration ends stops the listener when it does", async () => {
    const fake = useFakeBackend({ hold: ["plugin:event|listen"] });
    const seen: unknown[] = [];
    const stop = bridge.subscribe("game-exited", (e) => seen.push(e.payload));
    stop();
    fake.emit("game-exited", { exit_code: 0 });
    fake.release("plugin:event|listen", 9);
    await vi.waitFor(() =>
      expect(fake.calls.some((c) => c.cmd === "plugin:event|unlisten")).toBe(true),
    );
    expect(seen).toEqual([]);
    expect(fake.listenerCount()).toBe(0);
  });
});

describe("first-frame calls sent early", () => {
  afterEach(() => bridge.endEarlyCalls());

  it("hand their answers to the mount's calls of the same command, until the mount ends", async () => {
    const fake = useFakeBackend({
      answers: { get_branch: "test" },
      rejections: { get_platform: "not allowed" },
      hold: ["get_player_session"],
    });
    const ended = bridge.invokeEarly(["get_branch", "get_platform", "get_player_session"]);
    await Promise.all(ended.slice(0, 2));
    expect(bridge.earlyAnswer("get_branch")).toBe("test");
    expect(bridge.earlyOutcome("get_platform")).toEqual({ ok: false, error: "not allowed" });
    expect(bridge.earlyOutcome("get_player_session")).toBeUndefined();

    // The mount's calls take the early answers, a late one included, and send nothing.
    await expect(bridge.getBranch()).resolves.toBe("test");
    await expect(bridge.getPlatform()).rejects.toBe("not allowed");
    const session = bridge.getPlayerSession();
    fake.release("get_player_session", { player_id: 7 });
    await expect(session).resolves.toEqual({ player_id: 7 });
    // A call with arguments is another call.
    await bridge.invoke("get_branch", { x: 1 });
    expect(fake.calls.map((c) => c.cmd)).toEqual([
      "get_branch",
      "get_platform",
      "get_player_session",
      "get_branch",
    ]);

    // After the mount every call goes to the back end, and the answers are let go.
    bridge.endEarlyCalls();
    await bridge.getBranch();
    expect(fake.calls.filter((c) => c.cmd === "get_branch")).toHaveLength(3);
    expect(bridge.earlyOutcome("get_branch")).toBeUndefined();
  });
});
