import { describe, expect, it } from "vitest";
import type { Monitor } from "../../bridge";
import { fitHeight } from "./autoFit";

const monitor = (height: number, scaleFactor: number): Monitor => ({
  name: "m",
  position: { x: 0, y: 0 },
  size: { width: 1920, height },
  scaleFactor,
});

describe("fitHeight", () => {
  it.each([
    ["no monitor", 700, null, 702],
    ["fraction rounds up", 700.2, null, 703],
    ["fits under the monitor", 500, monitor(1080, 1), 502],
    ["capped at 1080 / 1.5 - 120", 900, monitor(1080, 1.5), 600],
    ["capped, rounded down", 900, monitor(1000, 1.5), 546],
    ["exactly at the cap", 598, monitor(1080, 1.5), 600],
    ["unusable scale factor: no cap", 900, monitor(1080, 0), 902],
  ])("%s", (_name, content, mon, height) => {
    expect(fitHeight(content, mon)).toBe(height);
  });
});
