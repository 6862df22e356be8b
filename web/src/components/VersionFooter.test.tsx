import { act, render, screen } from "@testing-library/react";
import { describe, expect, it } from "vitest";
import { useFakeBackend } from "../../tests/unit/fake";
import { VersionFooter } from "./VersionFooter";

describe("VersionFooter", () => {
  it("is there but empty until the version answers, then shows it", async () => {
    const fake = useFakeBackend({ hold: ["plugin:app|version"] });
    const { container } = render(<VersionFooter />);
    expect(container.querySelector('footer[data-first-frame="version"]')?.textContent).toBe("");
    expect(screen.queryByText(/Launcher v/)).toBeNull();
    await act(async () => {
      fake.release("plugin:app|version", "0.5.12");
    });
    expect(screen.getByText("Launcher v0.5.12")).toBeTruthy();
    expect(fake.calls.filter((c) => c.cmd === "plugin:app|version")).toHaveLength(1);
  });

  it('stays "?" when the version cannot be had', async () => {
    useFakeBackend({ rejections: { "plugin:app|version": "app.version not allowed by ACL" } });
    render(<VersionFooter />);
    await act(async () => {});
    expect(screen.getByText("Launcher v?")).toBeTruthy();
  });

  it("ignores an answer that arrives after unmount", async () => {
    const fake = useFakeBackend({ hold: ["plugin:app|version"] });
    const { unmount } = render(<VersionFooter />);
    unmount();
    await act(async () => {
      fake.release("plugin:app|version", "0.5.12");
    });
  });
});
