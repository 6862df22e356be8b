import { useEffect, useRef } from "react";
import type { RefObject } from "react";
import { centerWindow, currentMonitor, setWindowSize } from "../../bridge";
import { fitHeight } from "./autoFit";

/**
 * Fits the window's height to the page on the next animation frame, whenever one of `inputs`
 * changes. A newer run, or the unmount, cancels one that has not resized yet. The first fit of
 * the page's life also centres the window; later ones only resize. Every failure is ignored and
 * leaves the window as it is.
 */
export function useAutoFit(column: RefObject<HTMLElement | null>, inputs: readonly unknown[]) {
  const centred = useRef(false);

  useEffect(() => {
    let cancelled = false;
    const frame = window.requestAnimationFrame(() => {
      void (async () => {
        const content = column.current?.scrollHeight ?? document.documentElement.scrollHeight;
        const width = Math.ceil(window.innerWidth);
        try {
          const monitor = await currentMonitor();
          if (cancelled) return;
          await setWindowSize(width, fitHeight(content, monitor ?? null));
        } catch {
          return;
        }
        if (centred.current) return;
        centred.current = true;
        centerWindow().catch(() => {});
      })();
    });
    return () => {
      cancelled = true;
      window.cancelAnimationFrame(frame);
    };
    // The inputs are the reasons to measure again; the column is read when the frame comes.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, inputs);
}
