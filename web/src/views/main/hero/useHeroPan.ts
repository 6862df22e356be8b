import { useEffect, type RefObject } from "react";
import { panPose, panStep, panTransform } from "./pan";

const REDUCED_MOTION = "(prefers-reduced-motion: reduce)";

/**
 * Drives the hero picture's drift on `ref`: a transform set only when the picture has moved
 * visibly (see pan.ts), paused while the page is hidden (the window hidden to the tray,
 * minimised or covered) and resumed where it stopped; none under reduced motion, where the
 * picture keeps the first pose.
 */
export function useHeroPan(ref: RefObject<HTMLElement>) {
  useEffect(() => {
    const el = ref.current;
    if (!el) return;
    const motion = window.matchMedia?.(REDUCED_MOTION);
    let timer: ReturnType<typeof setTimeout> | undefined;
    // Time spent panning before the current run, and when the current run began.
    let banked = 0;
    let runStart: number | null = null;
    // The pan time whose pose is on screen (null: none drawn since the pan was reset).
    let drawnMs: number | null = null;

    const elapsed = () => banked + (runStart === null ? 0 : performance.now() - runStart);
    const draw = (ms: number) => {
      el.style.transform = panTransform(panPose(ms));
      drawnMs = ms;
    };
    const stop = () => {
      if (timer !== undefined) clearTimeout(timer);
      timer = undefined;
      if (runStart !== null) banked = elapsed();
      runStart = null;
    };
    const step = () => {
      const ms = elapsed();
      const next = panStep(
        ms,
        drawnMs,
        el.offsetWidth,
        el.offsetHeight,
        window.devicePixelRatio || 1,
      );
      if (next.draw) draw(ms);
      timer = setTimeout(step, next.delayMs);
    };
    const update = () => {
      const still = motion?.matches ?? false;
      const visible = document.visibilityState !== "hidden";
      if (still) {
        stop();
        banked = 0;
        draw(0);
      } else if (visible && runStart === null) {
        runStart = performance.now();
        step();
      } else if (!visible) {
        stop();
      }
    };

    update();
    document.addEventListener("visibilitychange", update);
    motion?.addEventListener?.("change", update);
    return () => {
      stop();
      document.removeEventListener("visibilitychange", update);
      motion?.removeEventListener?.("change", update);
    };
  }, [ref]);
}
