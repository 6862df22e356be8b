import { useEffect, useRef } from "react";
import type { MutableRefObject } from "react";
import type { GameFlags } from "./hero/useGameActions";
import { REFRESH_PERIOD_MS, focusRefreshDue } from "./refreshCycle";

const visible = () => document.visibilityState === "visible";

/**
 * The refresh cycle: a step checks the game status, the news and the launcher update together.
 * It is started by the header's button, every ten minutes while the page is visible, and by a
 * focus or visibility change once a minute has passed since the last step. Nothing runs during
 * a launch, while the game runs or during an update; the last refresh time then stays.
 */
export function useRefreshCycle(
  checks: MutableRefObject<readonly (() => Promise<void>)[]>,
  flags: MutableRefObject<GameFlags>,
) {
  const lastRefresh = useRef(Date.now());
  const stepRef = useRef<() => Promise<void>>(async () => {});

  stepRef.current = async () => {
    const { launching, running, updating } = flags.current;
    if (launching || running || updating) return;
    lastRefresh.current = Date.now();
    // Each check handles its own failure; overlapping steps are sorted out by their generations.
    await Promise.allSettled(checks.current.map((check) => check()));
  };

  useEffect(() => {
    const timer = window.setInterval(() => {
      if (visible()) void stepRef.current();
    }, REFRESH_PERIOD_MS);
    const onWake = () => {
      if (focusRefreshDue(Date.now(), lastRefresh.current, visible())) void stepRef.current();
    };
    document.addEventListener("visibilitychange", onWake);
    window.addEventListener("focus", onWake);
    return () => {
      window.clearInterval(timer);
      document.removeEventListener("visibilitychange", onWake);
      window.removeEventListener("focus", onWake);
    };
  }, []);

  return stepRef;
}
