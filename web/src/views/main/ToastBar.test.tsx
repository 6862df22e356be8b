import { act, fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { ShowToast } from "../../lib/toast";
import { useToast } from "./useToast";
import { ToastBar } from "./ToastBar";

afterEach(() => {
  vi.useRealTimers();
});

/** The toast bar wired to the main view's show-toast state, as the page has it. */
function setup() {
  vi.useFakeTimers();
  let show: ShowToast = () => {};
  function Harness() {
    const toast = useToast();
    show = toast.show;
    return <ToastBar message={toast.message} action={toast.action} onDismiss={toast.dismiss} />;
  }
  render(<Harness />);
  const text = () => screen.getByRole("status").textContent;
  const advance = (ms: number) =>
    act(() => {
      vi.advanceTimersByTime(ms);
    });
  return { show: (...args: Parameters<ShowToast>) => act(() => show(...args)), text, advance };
}

describe("ToastBar", () => {
  it("a different message shows for its full 7 s; the same text again does not extend it", () => {
    const { show, text, advance } = setup();
    show("First");
    advance(5_000);
    show("Second");
    advance(6_999);
    expect(text()).toBe("Second");
    advance(1);
    expect(text()).toBe("");

    show("Again");
    advance(5_000);
    show("Again");
    advance(2_000);
    expect(text()).toBe("");
  });

  it("changing only the action keeps the timer; the action runs and hides the bar", () => {
    const { show, text, advance } = setup();
    const first = vi.fn();
    const second = vi.fn();
    show("Signed in", { label: "Turn on", onClick: first });
    advance(4_000);
    show("Signed in", { label: "Turn on", onClick: second });
    advance(2_000);
    fireEvent.click(screen.getByRole("button", { name: "Turn on" }));
    expect(first).not.toHaveBeenCalled();
    expect(second).toHaveBeenCalledTimes(1);
    expect(text()).toBe("");
    show("Signed in");
    expect(screen.queryByRole("button", { name: "Turn on" })).toBeNull();
    advance(7_000);
    expect(text()).toBe("");
  });

  it("dismiss hides at once; a message of none hides it too", () => {
    const { show, text } = setup();
    show("Game exited with code 3");
    fireEvent.click(screen.getByRole("button", { name: "Dismiss" }));
    expect(text()).toBe("");
    show("Again");
    show(null);
    expect(text()).toBe("");
  });
});
