import { useLayoutEffect } from "react";

/** The parts of the main view's first frame that must be right: what the player sees first. */
export type FirstFramePart = "account" | "status" | "version";

/** The page's mark of its first frame that shows the account, the install state and the version. */
export const FIRST_RIGHT_FRAME_MARK = "vantorel:first-right-frame";

const known = new Set<FirstFramePart>();
const PARTS = 3;
let marked = false;

/** Notes that `part` is drawn; once all three are, marks the frame (once per page). */
export function reportFirstFramePart(part: FirstFramePart): void {
  if (marked) return;
  known.add(part);
  if (known.size < PARTS) return;
  marked = true;
  // The render that completed the set is committed now; the first animation frame after it
  // comes before that frame is drawn, the second once it has been.
  requestAnimationFrame(() =>
    requestAnimationFrame(() => {
      performance.mark(FIRST_RIGHT_FRAME_MARK);
    }),
  );
}

/** Reports `part` from the first render in which it is known. */
export function useFirstFrameKnown(part: FirstFramePart, isKnown: boolean): void {
  useLayoutEffect(() => {
    if (isKnown) reportFirstFramePart(part);
  }, [part, isKnown]);
}
