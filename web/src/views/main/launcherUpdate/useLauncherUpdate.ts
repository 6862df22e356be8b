import { useCallback, useEffect, useRef, useState } from "react";
import {
  TIMEOUTS,
  applyLauncherUpdate,
  checkLauncherUpdate,
  errorText,
  subscribe,
  withTimeout,
} from "../../../bridge";
import type { LauncherUpdateInfo, LauncherUpdateProgress } from "../../../bridge";
import type { ShowToast } from "../../../lib/toast";
import { useLatest } from "../../../lib/useLatest";
import { useMountedRef } from "../../../lib/useMountedRef";

/** Whether the page must give way to the launcher update screen. */
export type LauncherUpdateState = "checking" | "mandatory" | "clear";

/**
 * The launcher's own update: the check, the state that decides whether the update screen
 * replaces the page, and the apply. A found update is mandatory and is applied at once; only
 * one apply runs at a time, whoever asks for it (the screen's "Try again", the drawer's card).
 */
export function useLauncherUpdate(showToast: ShowToast) {
  const mounted = useMountedRef();
  const [info, setInfo] = useState<LauncherUpdateInfo | null>(null);
  const [state, setStateValue] = useState<LauncherUpdateState>("checking");
  const [progress, setProgress] = useState<LauncherUpdateProgress | null>(null);
  const [applying, setApplying] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const stateRef = useRef<LauncherUpdateState>("checking");
  const applyingGuard = useRef(false);

  const setState = useCallback((next: LauncherUpdateState) => {
    stateRef.current = next;
    setStateValue(next);
  }, []);

  // No generation here: of several checks under way, the last to finish decides.
  const check = useCallback(async (): Promise<void> => {
    try {
      const { ms, text } = TIMEOUTS.checkLauncherUpdate;
      const answer = await withTimeout(checkLauncherUpdate(), ms, text);
      if (!mounted.current) return;
      const found = answer && typeof answer === "object" ? answer : null;
      setInfo(found);
      setState(found ? "mandatory" : "clear");
    } catch {
      // The page stays usable; an update found earlier stays known.
      if (mounted.current) setState("clear");
    }
  }, [mounted, setState]);

  const apply = useCallback(async (): Promise<void> => {
    if (applyingGuard.current) return;
    applyingGuard.current = true;
    const fromScreen = stateRef.current === "mandatory";
    setApplying(true);
    setProgress(null);
    setError(null);
    try {
      await applyLauncherUpdate();
      // On success the back end installs the new launcher and ends this process.
    } catch (err) {
      if (!mounted.current) return;
      const text = errorText(err);
      applyingGuard.current = false;
      setApplying(false);
      setError(text);
      // The update screen shows its own error; the drawer's card has only the toast bar.
      if (!fromScreen) showToast(text);
    }
  }, [mounted, showToast]);

  // Every entry into "mandatory" starts the apply (and nothing else does on its own).
  const applyRef = useLatest(apply);
  useEffect(() => {
    if (state === "mandatory") void applyRef.current();
  }, [state, applyRef]);

  // The download's progress, also before an apply started by this page.
  const listen = useCallback(
    () => subscribe("launcher-update-progress", (e) => setProgress(e.payload)),
    [],
  );

  return { info, state, progress, setProgress, applying, error, check, apply, listen };
}

export type LauncherUpdate = ReturnType<typeof useLauncherUpdate>;
