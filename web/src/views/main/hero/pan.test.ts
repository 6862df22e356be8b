import { describe, expect, it } from "vitest";
import {
  easeInOut,
  nextPanDelay,
  PAN_PERIOD_MS,
  PAN_STEP_PX,
  panPose,
  poseDistancePx,
} from "./pan";

describe("pan pose", () => {
  it.each([
    [0, { scale: 1.05, xPercent: 0, yPercent: 0 }],
    [PAN_PERIOD_MS / 2, { scale: 1.1, xPercent: -1.5, yPercent: -0.8 }],
    [PAN_PERIOD_MS, { scale: 1.05, xPercent: 0, yPercent: 0 }],
    [PAN_PERIOD_MS * 3 + PAN_PERIOD_MS / 2, { scale: 1.1, xPercent: -1.5, yPercent: -0.8 }],
  ])("at %d ms", (ms, expected) => {
    const p = panPose(ms);
    expect(p.scale).toBeCloseTo(expected.scale, 6);
    expect(p.xPercent).toBeCloseTo(expected.xPercent, 6);
    expect(p.yPercent).toBeCloseTo(expected.yPercent, 6);
  });

  it("eases like CSS ease-in-out: symmetric, slow at both ends", () => {
    expect(easeInOut(0.5)).toBeCloseTo(0.5, 6);
    for (const x of [0.1, 0.25, 0.4]) expect(easeInOut(x) + easeInOut(1 - x)).toBeCloseTo(1, 6);
    expect(easeInOut(0.05)).toBeLessThan(0.01);
  });
});

describe("update schedule", () => {
  // A card of the main window's width, at one and two device pixels per CSS pixel.
  it.each([1, 2])("moves at most about a step between updates at dpr %d", (dpr) => {
    const [w, h] = [1112, 440];
    let t = 0;
    let updates = 0;
    while (t < PAN_PERIOD_MS) {
      const dt = nextPanDelay(t, w, h, dpr);
      const moved = poseDistancePx(panPose(t), panPose(t + dt), w, h, dpr);
      // A step that waited its longest may move less; none moves visibly more than a step.
      expect(moved).toBeLessThan(PAN_STEP_PX * 1.5);
      t += dt;
      updates++;
    }
    // The point of the schedule: a few redraws a second, not one per frame (2,400 per period).
    expect(updates).toBeLessThan((PAN_PERIOD_MS / 1000) * 8 * dpr);
  });
});
