import { useCallback, useRef, useState } from "react";
import { TIMEOUTS, checkForUpdate, errorText, withTimeout } from "../../../bridge";
import type { UpdateStatus } from "../../../bridge";
import { bannerAfterStatusAnswer, errorKindOf } from "../../../lib/banner";
import type { BannerSink } from "../../../lib/banner";
import { useMountedRef } from "../../../lib/useMountedRef";

/**
 * The game's update status and the check that reads it. Only the newest check counts: each
 * start raises the generation, and an answer whose generation has moved on (a newer check, or
 * a branch change that made it stale) changes nothing at all.
 */
export function useStatusCheck(banner: BannerSink) {
  const { setBanner, setRetrying } = banner;
  const mounted = useMountedRef();
  const generation = useRef(0);
  const [status, setStatus] = useState<UpdateStatus | null>(null);
  const [checking, setChecking] = useState(true);

  const run = useCallback(async (): Promise<void> => {
    const mine = ++generation.current;
    const current = () => mounted.current && generation.current === mine;
    setChecking(true);
    try {
      const { ms, text } = TIMEOUTS.checkForUpdate;
      const answer = await withTimeout(checkForUpdate(), ms, text);
      if (!current()) return;
      if (!answer || typeof answer !== "object" || typeof answer.kind !== "string") {
        throw new Error(`unexpected update status: ${JSON.stringify(answer)}`);
      }
      setStatus(answer);
      if (answer.kind === "network_error") {
        const detail = typeof answer.message === "string" ? answer.message : "";
        setBanner({ kind: errorKindOf(detail), detail, onRetry: () => void run() });
      } else {
        setBanner(bannerAfterStatusAnswer);
      }
    } catch (err) {
      if (!current()) return;
      const detail = errorText(err);
      setBanner({ kind: errorKindOf(detail), detail, onRetry: () => void run() });
    } finally {
      if (current()) {
        setChecking(false);
        setRetrying(false);
      }
    }
  }, [mounted, setBanner, setRetrying]);

  /** Voids any check under way and shows the status as being checked (before a reload). */
  const markStale = useCallback(() => {
    generation.current++;
    setChecking(true);
  }, []);

  return { status, checking, run, markStale };
}
