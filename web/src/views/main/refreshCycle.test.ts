import { describe, expect, it } from "vitest";
import { focusRefreshDue } from "./refreshCycle";

describe("focusRefreshDue", () => {
  it.each([
    [30_000, true, false],
    [59_999, true, false],
    [60_000, true, true],
    [61_000, true, true],
    [61_000, false, false],
  ])("%d ms since the last step, visible %s -> %s", (gap, visible, due) => {
    expect(focusRefreshDue(1_000_000 + gap, 1_000_000, visible)).toBe(due);
  });
});
