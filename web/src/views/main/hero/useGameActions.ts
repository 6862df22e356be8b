import { useCallback, useEffect, useRef, useState } from "react";
import type { TFunction } from "i18next";
import {
  earlyAnswer,
  errorText,
  getPlaytimeStats,
  launchGame,
  startUpdate,
  subscribe,
  trackLauncherEvent,
} from "../../../bridge";
import type { GameExited, PlaytimeStats, UpdateProgress } from "../../../bridge";
import { useLatest } from "../../../lib/useLatest";
import { useMountedRef } from "../../../lib/useMountedRef";
import type { ShowToast } from "../../../lib/toast";

/** After the launch answers, the button waits this long before it says "Running". */
export const RUNNING_DELAY_MS = 3_500;

export interface GameFlags {
  launching: boolean;
  running: boolean;
  updating: boolean;
}

/**
 * Play and update behind the hero card's button, with the flags the rest of the page reads:
 * the refresh cycle stands still while any of them is set. The flags are mirrored in a
 * reference so that listeners and timers see a change at once.
 */
export function useGameActions(options: {
  showToast: ShowToast;
  runStatusCheck: () => Promise<void>;
  t: TFunction;
}) {
  const { showToast, runStatusCheck, t } = options;
  const mounted = useMountedRef();
  const [flags, setFlagsState] = useState<GameFlags>({
    launching: false,
    running: false,
    updating: false,
  });
  const flagsRef = useRef(flags);
  const [updateProgress, setUpdateProgress] = useState<UpdateProgress | null>(null);
  // The badge starts from the page's first-frame answer when that has come.
  const [playtime, setPlaytime] = useState<PlaytimeStats | null>(
    () => earlyAnswer<PlaytimeStats>("get_playtime_stats") ?? null,
  );
  const playGeneration = useRef(0);
  const runningTimer = useRef<number | null>(null);

  const setFlags = useCallback((change: Partial<GameFlags>) => {
    flagsRef.current = { ...flagsRef.current, ...change };
    setFlagsState(flagsRef.current);
  }, []);

  const cancelRunningTimer = useCallback(() => {
    if (runningTimer.current !== null) {
      window.clearTimeout(runningTimer.current);
      runningTimer.current = null;
    }
  }, []);

  useEffect(() => cancelRunningTimer, [cancelRunningTimer]);

  const play = useCallback(async (): Promise<void> => {
    trackLauncherEvent("play_click").catch(() => {});
    const mine = ++playGeneration.current;
    cancelRunningTimer();
    setFlags({ launching: true, running: false });
    try {
      await launchGame();
    } catch (err) {
      if (!mounted.current) return;
      if (playGeneration.current === mine) setFlags({ launching: false, running: false });
      showToast(errorText(err));
      return;
    }
    if (!mounted.current) return;
    // A game that exits within the delay never shows "Running".
    runningTimer.current = window.setTimeout(() => {
      runningTimer.current = null;
      if (mounted.current && playGeneration.current === mine) {
        setFlags({ launching: false, running: true });
      }
    }, RUNNING_DELAY_MS);
  }, [mounted, cancelRunningTimer, setFlags, showToast]);

  const onGameExited = useCallback(
    (payload: GameExited) => {
      playGeneration.current++;
      cancelRunningTimer();
      setFlags({ launching: false, running: false });
      // A payload without a whole-number code is an end whose code is unknown: -1, as the back
      // end reports a game it could not wait for.
      const raw: unknown = payload?.exit_code;
      const code = typeof raw === "number" && Number.isInteger(raw) ? raw : -1;
      if (code !== 0) showToast(t("toast.game_exited", { code: String(code) }));
    },
    [cancelRunningTimer, setFlags, showToast, t],
  );

  const update = useCallback(async (): Promise<void> => {
    setFlags({ updating: true });
    setUpdateProgress(null);
    try {
      await startUpdate();
      trackLauncherEvent("update_success").catch(() => {});
      await runStatusCheck();
    } catch (err) {
      if (mounted.current) showToast(errorText(err));
    } finally {
      if (mounted.current) {
        setFlags({ updating: false });
        setUpdateProgress(null);
      }
    }
  }, [mounted, setFlags, showToast, runStatusCheck]);

  // The game's events: the download's progress and the game's end. Registered once, the
  // handlers are read through a reference so they always see the current state.
  const exited = useLatest(onGameExited);
  const listen = useCallback(() => {
    const off = [
      subscribe("update-progress", (e) => setUpdateProgress(e.payload)),
      subscribe("game-exited", (e) => exited.current(e.payload)),
    ];
    return () => off.forEach((stop) => stop());
  }, [exited]);

  // The playtime badge: its event, and its first value.
  const listenPlaytime = useCallback(
    () => subscribe("playtime-updated", (e) => setPlaytime(e.payload)),
    [],
  );
  const loadPlaytime = useCallback(async () => {
    try {
      const stats = await getPlaytimeStats();
      if (mounted.current) setPlaytime(stats ?? null);
    } catch {
      // The badge waits for the next event.
    }
  }, [mounted]);

  return {
    ...flags,
    flagsRef,
    updateProgress,
    setUpdateProgress,
    playtime,
    setPlaytime,
    play,
    update,
    onGameExited,
    listen,
    listenPlaytime,
    loadPlaytime,
  };
}
