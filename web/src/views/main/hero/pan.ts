// The hero picture's slow drift, computed rather than left to a CSS animation. A CSS animation
// is redrawn on every frame (60 a second) although the picture moves less than 3 pixels a
// second at the card's size; in a software-rendered web view that costs several cores. Here the
// transform is set only when the picture has visibly moved since it was last drawn.
//
// What one update costs does not depend on what the card shows: a web view drawing without a GPU
// spends about 30 ms of processor time (page and window together) on each change of a region the
// card's size, about the same for a plain gradient in a bare web view as for the picture with
// its gradients, rounded clip and text. So the number of updates is what the drift costs, and
// the step below is chosen to keep a card the main window's size under half an update a second.

/** One round trip: out to the midpoint and back, as the design token describes it. */
export const PAN_PERIOD_MS = 40_000;
const SCALE_FROM = 1.05;
/** The drift's largest scale, at the midpoint: the picture is drawn up to that much wider than the card. */
export const PAN_LARGEST_SCALE = 1.1;
const SHIFT_X_PERCENT = -1.5;
const SHIFT_Y_PERCENT = -0.8;

/**
 * The movement, in device pixels, of the picture where it moves most within the card, that makes
 * a redraw. That is at the card's left corners: the picture grows about the card's centre and
 * drifts left, so there both add up, and there the darkest gradients cover it. Across the bright
 * right third of the card the same step moves the picture about 1.4 pixels at most (1.5 on a
 * maximised card). A card of the main window's size is redrawn about 0.4 times a second on
 * average.
 */
export const PAN_STEP_PX = 4.5;
/** Longest wait between two updates, so a resize or a slow stretch is picked up. */
const MAX_WAIT_MS = 2_000;
const PROBE_MS = 20;

export interface PanPose {
  scale: number;
  /** Shift in per cent of the element's own size (as CSS translate takes it). */
  xPercent: number;
  yPercent: number;
}

/** CSS `ease-in-out`, cubic-bezier(0.42, 0, 0.58, 1): the eased progress at time fraction x. */
export function easeInOut(x: number): number {
  if (x <= 0) return 0;
  if (x >= 1) return 1;
  const x1 = 0.42;
  const x2 = 0.58;
  const bx = (t: number) => 3 * x1 * t * (1 - t) ** 2 + 3 * x2 * t * t * (1 - t) + t ** 3;
  const by = (t: number) => 3 * t * t * (1 - t) + t ** 3;
  // bx is increasing on [0, 1]: bisection finds the curve parameter for x.
  let lo = 0;
  let hi = 1;
  for (let i = 0; i < 40; i++) {
    const mid = (lo + hi) / 2;
    if (bx(mid) < x) lo = mid;
    else hi = mid;
  }
  return by((lo + hi) / 2);
}

/**
 * The pose at `elapsedMs` into the endless animation: each half of the period is eased on its
 * own, as CSS eases between keyframes.
 */
export function panPose(elapsedMs: number): PanPose {
  const half = PAN_PERIOD_MS / 2;
  const t = ((elapsedMs % PAN_PERIOD_MS) + PAN_PERIOD_MS) % PAN_PERIOD_MS;
  const e = t < half ? easeInOut(t / half) : easeInOut(1 - (t - half) / half);
  return {
    scale: SCALE_FROM + (PAN_LARGEST_SCALE - SCALE_FROM) * e,
    xPercent: SHIFT_X_PERCENT * e,
    yPercent: SHIFT_Y_PERCENT * e,
  };
}

export function panTransform(p: PanPose): string {
  return `scale(${p.scale.toFixed(5)}) translate(${p.xPercent.toFixed(4)}%, ${p.yPercent.toFixed(4)}%)`;
}

/**
 * How far, in CSS pixels, the picture moves between poses `a` and `b` at the point (x, y) of its
 * `width` x `height` element, measured from the element's centre, about which it is scaled.
 */
export function pointMovePx(
  a: PanPose,
  b: PanPose,
  x: number,
  y: number,
  width: number,
  height: number,
): number {
  // The point of the picture shown at (x, y) in pose a lies at (x, y) / scale - shift in the
  // picture; pose b shows it at scale * (that + shift).
  const dx = ((b.xPercent - a.xPercent) / 100) * width;
  const dy = ((b.yPercent - a.yPercent) / 100) * height;
  const nx = b.scale * (x / a.scale + dx);
  const ny = b.scale * (y / a.scale + dy);
  return Math.hypot(nx - x, ny - y);
}

/**
 * The largest distance, in device pixels, that the picture moves between two poses anywhere
 * within its `width` x `height` element (CSS pixels).
 */
export function poseDistancePx(a: PanPose, b: PanPose, width: number, height: number, dpr: number) {
  // The move is affine in the point, so it is largest at one of the element's corners.
  let worst = 0;
  for (const [sx, sy] of [
    [-1, -1],
    [1, -1],
    [-1, 1],
    [1, 1],
  ]) {
    worst = Math.max(worst, pointMovePx(a, b, (sx * width) / 2, (sy * height) / 2, width, height));
  }
  return worst * dpr;
}

/** What the drift does at one wake-up: whether to draw the pose now, and when to look again. */
export interface PanStep {
  draw: boolean;
  delayMs: number;
}

/**
 * At `elapsedMs`, with the pose of `drawnMs` on screen (null: nothing drawn yet): draw when the
 * picture has moved `PAN_STEP_PX` since it was drawn, and wake again when it will have moved that
 * far from what is then on screen (at least one probe step, at most `MAX_WAIT_MS`, so a resize is
 * picked up). Near the ends of the curve, where it barely moves, a wake-up draws nothing.
 */
export function panStep(
  elapsedMs: number,
  drawnMs: number | null,
  width: number,
  height: number,
  dpr: number,
): PanStep {
  const now = panPose(elapsedMs);
  const drawn = drawnMs === null ? null : panPose(drawnMs);
  const draw = drawn === null || poseDistancePx(drawn, now, width, height, dpr) >= PAN_STEP_PX;
  const shown = draw ? now : drawn;
  for (let dt = PROBE_MS; dt < MAX_WAIT_MS; dt += PROBE_MS) {
    if (poseDistancePx(shown, panPose(elapsedMs + dt), width, height, dpr) >= PAN_STEP_PX) {
      return { draw, delayMs: dt };
    }
  }
  return { draw, delayMs: MAX_WAIT_MS };
}
