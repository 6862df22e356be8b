import { act, renderHook } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { GameFlags } from "./hero/useGameActions";
import { useRefreshCycle } from "./useRefreshCycle";

afterEach(() => {
  vi.useRealTimers();
});

describe("refresh cycle", () => {
  function setup(flags: Partial<GameFlags> = {}) {
    vi.useFakeTimers({ now: new Date("2026-03-01T12:00:00Z") });
    const steps: number[] = [];
    const check = vi.fn(async () => {
      steps.push(Date.now());
    });
    const checks = { current: [check] as const };
    const flagsRef = { current: { launching: false, running: false, updating: false, ...flags } };
    const hook = renderHook(() => useRefreshCycle(checks, flagsRef));
    const focusAfter = (ms: number) =>
      act(async () => {
        vi.advanceTimersByTime(ms);
        window.dispatchEvent(new Event("focus"));
      });
    return { hook, check, flagsRef, focusAfter };
  }

  it("a focus refreshes only a minute after the last step", async () => {
    const { check, focusAfter } = setup();
    await focusAfter(30_000);
    expect(check).not.toHaveBeenCalled();
    await focusAfter(31_000);
    expect(check).toHaveBeenCalledTimes(1);
    await focusAfter(10_000);
    expect(check).toHaveBeenCalledTimes(1);
    await focusAfter(50_000);
    expect(check).toHaveBeenCalledTimes(2);
  });

  it("the ten-minute timer runs while visible", async () => {
    const { check } = setup();
    await act(async () => {
      vi.advanceTimersByTime(600_000);
    });
    expect(check).toHaveBeenCalledTimes(1);
  });

  it.each(["launching", "running", "updating"] as const)(
    "nothing runs while %s, and the last refresh time stays",
    async (flag) => {
      const { hook, check, flagsRef, focusAfter } = setup({ [flag]: true });
      await focusAfter(61_000);
      await act(async () => {
        vi.advanceTimersByTime(600_000);
        await hook.result.current.current();
      });
      expect(check).not.toHaveBeenCalled();
      flagsRef.current = { launching: false, running: false, updating: false };
      await focusAfter(0);
      expect(check).toHaveBeenCalledTimes(1);
    },
  );

  it("removes its timer and handlers on unmount", async () => {
    const { hook, check, focusAfter } = setup();
    hook.unmount();
    await focusAfter(600_000);
    expect(check).not.toHaveBeenCalled();
  });
});
