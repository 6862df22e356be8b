import { act, renderHook } from "@testing-library/react";
import { useCallback, useRef } from "react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { useFakeBackend } from "../../../../tests/unit/fake";
import type { Banner } from "./banner";
import type { GameFlags } from "./useGameActions";
import { useLauncherUpdate } from "./useLauncherUpdate";
import { useRefreshCycle } from "./useRefreshCycle";
import { useServerStatus } from "./useServerStatus";
import { useStatusCheck } from "./useStatusCheck";

afterEach(() => {
  vi.useRealTimers();
});

/** Lets answered promises settle inside React's act. */
const settle = () => act(async () => {});

function useStatusWithBanner() {
  const banner = useRef<Banner | null>(null);
  const setBanner = useCallback((next: Banner | null | ((b: Banner | null) => Banner | null)) => {
    banner.current = typeof next === "function" ? next(banner.current) : next;
  }, []);
  const setRetrying = useCallback(() => {}, []);
  const check = useStatusCheck({ setBanner, setRetrying });
  return { check, current: () => banner.current };
}

describe("status check", () => {
  const upToDate = (version: string) => ({
    kind: "up_to_date",
    installed_version: version,
    installed_path: "/g",
    checked_at: "2026-01-01T00:00:00Z",
    manifest: {},
  });

  it("drops the answer of a check that a newer one overtook", async () => {
    const fake = useFakeBackend({ hold: ["check_for_update"] });
    const { result } = renderHook(() => useStatusWithBanner());
    act(() => void result.current.check.run());
    // The second check answers at once; the first one's answer comes afterwards.
    fake.setHold("check_for_update", false);
    fake.setAnswer("check_for_update", upToDate("2.0.0"));
    act(() => void result.current.check.run());
    await settle();
    expect(result.current.check.status).toMatchObject({ installed_version: "2.0.0" });
    expect(result.current.check.checking).toBe(false);
    fake.release("check_for_update", {
      kind: "network_error",
      message: "stale",
      installed: null,
    });
    await settle();
    expect(result.current.check.status).toMatchObject({ installed_version: "2.0.0" });
    expect(result.current.current()).toBeNull();
  });

  it("markStale voids the check under way and shows checking until the next one", async () => {
    const fake = useFakeBackend({ hold: ["check_for_update"] });
    const { result } = renderHook(() => useStatusWithBanner());
    act(() => void result.current.check.run());
    act(() => result.current.check.markStale());
    fake.fail("check_for_update", "HTTP error: 500");
    await settle();
    expect(result.current.check.checking).toBe(true);
    expect(result.current.current()).toBeNull();
  });

  it("a network_error answer sets the status and the banner of its message", async () => {
    useFakeBackend({
      answers: {
        check_for_update: {
          kind: "network_error",
          message: "branch not configured on the server",
          installed: null,
        },
      },
    });
    const { result } = renderHook(() => useStatusWithBanner());
    await act(() => result.current.check.run());
    expect(result.current.check.status?.kind).toBe("network_error");
    expect(result.current.current()).toMatchObject({
      kind: "branch_not_configured",
      detail: "branch not configured on the server",
    });
  });
});

describe("server status", () => {
  const answer = (branch: string, online = true, players: number | null = 12) => ({
    online,
    branch,
    host: "h",
    player_count: players,
    stale: false,
  });

  it("ignores answers for another branch and checks from the start after a change", async () => {
    vi.useFakeTimers();
    const fake = useFakeBackend({ hold: ["check_server_status"] });
    const { result, rerender } = renderHook(({ branch }) => useServerStatus(branch), {
      initialProps: { branch: "prod" } as { branch: "prod" | "test" },
    });
    expect(result.current.serverStatus).toBe("checking");
    rerender({ branch: "test" });
    // Both the prod check and the new test check are pending; both answer for prod.
    expect(fake.calls.filter((c) => c.cmd === "check_server_status")).toHaveLength(2);
    fake.release("check_server_status", answer("prod"));
    await settle();
    expect(result.current.serverStatus).toBe("checking");
    // The next poll, 45 s later, answers for the branch shown.
    fake.setHold("check_server_status", false);
    fake.setAnswer("check_server_status", answer("test", true, 0));
    await act(async () => {
      vi.advanceTimersByTime(44_999);
    });
    expect(fake.calls.filter((c) => c.cmd === "check_server_status")).toHaveLength(2);
    await act(async () => {
      vi.advanceTimersByTime(1);
    });
    await settle();
    expect(fake.calls.filter((c) => c.cmd === "check_server_status")).toHaveLength(3);
    expect(result.current).toEqual({ serverStatus: "online", playerCount: 0 });
  });

  it.each([
    ["offline answer", { answers: { check_server_status: answer("prod", false, null) } }],
    ["failure", { rejections: { check_server_status: "HTTP error: 503" } }],
  ])("%s -> offline with no count", async (_name, config) => {
    useFakeBackend(config);
    const { result } = renderHook(() => useServerStatus("prod"));
    await settle();
    expect(result.current).toEqual({ serverStatus: "offline", playerCount: null });
  });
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

describe("launcher update", () => {
  const info = { version: "0.6.0", current_version: "0.5.12", notes: "", date: null };

  it("a found update is applied once, however often the apply is asked for", async () => {
    const fake = useFakeBackend({
      answers: { check_launcher_update: info },
      hold: ["apply_launcher_update"],
    });
    const toasts: (string | null)[] = [];
    const { result } = renderHook(() => useLauncherUpdate((m) => toasts.push(m)));
    await act(() => result.current.check());
    expect(result.current.state).toBe("mandatory");
    act(() => void result.current.apply());
    await act(() => result.current.check());
    const applies = () => fake.calls.filter((c) => c.cmd === "apply_launcher_update").length;
    expect(applies()).toBe(1);
    expect(result.current.applying).toBe(true);

    fake.fail("apply_launcher_update", "installer signature check failed");
    await settle();
    expect(result.current.error).toBe("installer signature check failed");
    expect(result.current.applying).toBe(false);
    // The update screen shows this failure; the toast bar is for applies from the drawer.
    expect(toasts).toEqual([]);
    act(() => void result.current.apply());
    expect(applies()).toBe(2);
    expect(result.current.error).toBeNull();
  });

  it("a failed check clears the state but keeps the update found before", async () => {
    const fake = useFakeBackend({
      answers: { check_launcher_update: info },
      rejections: { apply_launcher_update: "no network" },
    });
    const toasts: (string | null)[] = [];
    const { result } = renderHook(() => useLauncherUpdate((m) => toasts.push(m)));
    await act(() => result.current.check());
    await settle();
    fake.setRejection("check_launcher_update", "HTTP error: 503");
    await act(() => result.current.check());
    expect(result.current.state).toBe("clear");
    expect(result.current.info).toEqual(info);
    // From the drawer's card (state not mandatory) a failed apply also reaches the toast bar.
    await act(() => result.current.apply());
    expect(toasts).toEqual(["no network"]);
    fake.setAnswer("check_launcher_update", null);
    await act(() => result.current.check());
    expect(result.current.info).toBeNull();
  });
});
