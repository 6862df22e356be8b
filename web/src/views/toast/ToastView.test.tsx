import { act, render, screen, waitFor } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import { removeFakeBackend, useFakeBackend } from "../../../tests/unit/fake";
import { ToastView } from "./ToastView";

afterEach(() => removeFakeBackend());

const titles = () =>
  screen.queryAllByTestId("toast-card").map((c) => c.querySelector("p")!.textContent);
const toast = (title: string) => ({ id: 0, title, body: "" });

describe("ToastView remounted while its queue is on its way", () => {
  it("the next mount shows the toasts the torn-down one was handed, oldest first", async () => {
    const fake = useFakeBackend({ hold: ["toast_window_ready"] });
    const first = render(<ToastView />);
    await waitFor(() => expect(fake.calls.some((c) => c.cmd === "toast_window_ready")).toBe(true));
    first.unmount();
    await act(async () => {
      fake.release("toast_window_ready", [toast("a"), toast("b")]);
    });
    expect(fake.listenerCount()).toBe(0);

    fake.setHold("toast_window_ready", false);
    fake.setAnswer("toast_window_ready", [toast("c")]);
    render(<ToastView />);
    await waitFor(() => expect(titles()).toEqual(["a", "b", "c"]));
  });

  it("a listener whose registration ends after the teardown is removed at once", async () => {
    const fake = useFakeBackend({ hold: ["plugin:event|listen"] });
    const view = render(<ToastView />);
    await waitFor(() => expect(fake.calls.some((c) => c.cmd === "plugin:event|listen")).toBe(true));
    view.unmount();
    await act(async () => {
      fake.release("plugin:event|listen", 7);
    });
    await waitFor(() =>
      expect(fake.calls.filter((c) => c.cmd === "plugin:event|unlisten")).toHaveLength(1),
    );
    expect(fake.listenerCount()).toBe(0);
  });
});
