import { act, renderHook } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { useFakeBackend } from "../../../../tests/unit/fake";
import { useLauncherUpdate } from "./useLauncherUpdate";

/** Lets answered promises settle inside React's act. */
const settle = () => act(async () => {});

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
