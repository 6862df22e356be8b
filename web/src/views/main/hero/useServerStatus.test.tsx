import { act, renderHook } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { useFakeBackend } from "../../../../tests/unit/fake";
import { useServerStatus } from "./useServerStatus";

afterEach(() => {
  vi.useRealTimers();
});

/** Lets answered promises settle inside React's act. */
const settle = () => act(async () => {});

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
