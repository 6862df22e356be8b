import { act, renderHook } from "@testing-library/react";
import { useCallback, useRef } from "react";
import { describe, expect, it } from "vitest";
import { useFakeBackend } from "../../../../tests/unit/fake";
import type { Banner } from "../../../lib/banner";
import { useStatusCheck } from "./useStatusCheck";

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
