import { act, renderHook } from "@testing-library/react";
import type { TFunction } from "i18next";
import { afterEach, describe, expect, it, vi } from "vitest";
import { useFakeBackend } from "../../../../tests/unit/fake";
import { i18n } from "../../../i18n";
import { RUNNING_DELAY_MS, useGameActions } from "./useGameActions";

afterEach(() => {
  vi.useRealTimers();
});

/** Renders the actions over a fake back end installed by the test. */
function renderActions(fake: ReturnType<typeof useFakeBackend>) {
  vi.useFakeTimers();
  const toasts: (string | null)[] = [];
  const runStatusCheck = vi.fn(async () => {});
  const t = i18n.getFixedT("en") as unknown as TFunction;
  const hook = renderHook(() =>
    useGameActions({ showToast: (m) => toasts.push(m), runStatusCheck, t }),
  );
  const flags = () => {
    const { launching, running, updating } = hook.result.current;
    return { launching, running, updating };
  };
  return { fake, toasts, runStatusCheck, hook, flags };
}

describe("game actions", () => {
  it("a launch says Running after the delay; an exit within it never does", async () => {
    const { hook, flags, toasts } = renderActions(useFakeBackend());
    await act(() => hook.result.current.play());
    expect(flags()).toEqual({ launching: true, running: false, updating: false });
    act(() => vi.advanceTimersByTime(RUNNING_DELAY_MS));
    expect(flags()).toMatchObject({ launching: false, running: true });

    await act(() => hook.result.current.play());
    act(() => vi.advanceTimersByTime(2_000));
    act(() => hook.result.current.onGameExited({ exit_code: 0 }));
    act(() => vi.advanceTimersByTime(RUNNING_DELAY_MS));
    expect(flags()).toMatchObject({ launching: false, running: false });
    expect(toasts).toEqual([]);

    act(() => hook.result.current.onGameExited({ exit_code: -1 }));
    expect(toasts).toEqual(["Game exited with code -1"]);
  });

  it.each<[string, unknown, string[]]>([
    ["a code", { exit_code: 3 }, ["Game exited with code 3"]],
    ["zero", { exit_code: 0 }, []],
    ["no code", {}, ["Game exited with code -1"]],
    ["a null code", { exit_code: null }, ["Game exited with code -1"]],
    ["a text code", { exit_code: "7" }, ["Game exited with code -1"]],
    ["no payload", null, ["Game exited with code -1"]],
  ])("an exit with %s never shows an undefined code", (_name, payload, texts) => {
    const { hook, toasts } = renderActions(useFakeBackend());
    act(() => hook.result.current.onGameExited(payload as never));
    expect(toasts).toEqual(texts);
  });

  it("a failed launch shows its text and returns to idle", async () => {
    const { hook, flags, toasts, fake } = renderActions(
      useFakeBackend({ rejections: { launch_game: "game is already running" } }),
    );
    await act(() => hook.result.current.play());
    expect(flags()).toMatchObject({ launching: false, running: false });
    expect(toasts).toEqual(["game is already running"]);
    expect(fake.calls.map((c) => c.cmd)).toEqual(["track_launcher_event", "launch_game"]);
  });

  it.each([
    ["success", {}, [], 1, ["start_update", "track_launcher_event"]],
    [
      "failure",
      { rejections: { start_update: "No release available" } },
      ["No release available"],
      0,
      ["start_update"],
    ],
  ] as const)("an update %s", async (_name, config, toastTexts, checks, cmds) => {
    const { hook, flags, toasts, fake, runStatusCheck } = renderActions(
      useFakeBackend({ ...config, hold: ["start_update"] }),
    );
    act(() => void hook.result.current.update());
    expect(flags()).toMatchObject({ updating: true });
    act(() =>
      hook.result.current.setUpdateProgress({
        bytes_downloaded: 1,
        total_bytes: 2,
        phase: "download",
      }),
    );
    await act(async () => {
      if ("rejections" in config) fake.fail("start_update", config.rejections.start_update);
      else fake.release("start_update", null);
    });
    expect(flags()).toMatchObject({ updating: false });
    expect(hook.result.current.updateProgress).toBeNull();
    expect(toasts).toEqual(toastTexts);
    expect(runStatusCheck).toHaveBeenCalledTimes(checks);
    expect(fake.calls.map((c) => c.cmd)).toEqual(cmds);
  });
});
