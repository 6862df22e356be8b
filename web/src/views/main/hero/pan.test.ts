import { describe, expect, it } from "vitest";
import {
  easeInOut,
  PAN_PERIOD_MS,
  PAN_STEP_PX,
  panPose,
  panStep,
  pointMovePx,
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
  // The drift as the page runs it for a whole period: the times at which it draws.
  const draws = (w: number, h: number, dpr: number) => {
    const drawn: number[] = [];
    let t = 0;
    while (t < PAN_PERIOD_MS) {
      const step = panStep(t, drawn.length ? drawn[drawn.length - 1] : null, w, h, dpr);
      if (step.draw) drawn.push(t);
      t += step.delayMs;
    }
    return drawn;
  };

  // A card of the main window's size and a maximised one, at one and two device pixels per CSS
  // pixel.
  it.each([
    [1078, 280, 1],
    [1078, 280, 2],
    [1870, 600, 1],
  ])("draws only visible steps of about PAN_STEP_PX on a %d x %d card at dpr %d", (w, h, dpr) => {
    const drawn = draws(w, h, dpr);
    expect(drawn[0]).toBe(0);
    // Every redraw but the first shows a move of a step: a wake-up where the curve turns and the
    // picture has barely moved draws nothing.
    for (let i = 1; i < drawn.length; i++) {
      const moved = poseDistancePx(panPose(drawn[i - 1]), panPose(drawn[i]), w, h, dpr);
      expect(moved).toBeGreaterThanOrEqual(PAN_STEP_PX);
      expect(moved).toBeLessThan(PAN_STEP_PX * 1.5);
    }
  });

  it("keeps the main window's card under half a redraw a second", () => {
    // Each redraw of the card costs a software-rendered view some 30 ms of processor time.
    expect(draws(1078, 280, 1).length / (PAN_PERIOD_MS / 1000)).toBeLessThan(0.5);
  });

  it("moves the bright right third of the card little more than a pixel a step", () => {
    const [w, h] = [1078, 280];
    const drawn = draws(w, h, 1);
    for (let i = 1; i < drawn.length; i++) {
      const [a, b] = [panPose(drawn[i - 1]), panPose(drawn[i])];
      // The third's corners bound every point in it: the move is affine in the point.
      for (const [x, y] of [
        [w / 6, -h / 2],
        [w / 6, h / 2],
        [w / 2, -h / 2],
        [w / 2, h / 2],
      ]) {
        expect(pointMovePx(a, b, x, y, w, h)).toBeLessThan(1.5);
      }
    }
  });

  it("measures the move where the picture is seen: inside its element, not past it", () => {
    // From rest to the midpoint the picture grows from 1.05 to 1.1 and drifts 1.5 % left: what
    // the card's left edge shows at rest, 0.5 / 1.05 of the width left of the centre in the
    // picture, is then drawn 1.1 * (0.5 / 1.05 + 0.015) of the width left of it, and 1.1 * 0.8 %
    // of the height higher.
    const [rest, mid] = [panPose(0), panPose(PAN_PERIOD_MS / 2)];
    const w = 1000;
    const h = 280;
    const left = pointMovePx(rest, mid, -w / 2, 0, w, h);
    expect(left).toBeCloseTo(
      Math.hypot(1.1 * (w / 2 / 1.05 + 0.015 * w) - w / 2, 1.1 * 0.008 * h),
      6,
    );
  });

  it("draws the first pose at once and again after a reset", () => {
    expect(panStep(12_345, null, 1078, 280, 1).draw).toBe(true);
    expect(panStep(12_345, 12_345, 1078, 280, 1).draw).toBe(false);
  });
});
