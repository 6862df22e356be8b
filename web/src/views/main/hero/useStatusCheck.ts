import { useCallback, useRef, useState } from "react";
import { TIMEOUTS, checkForUpdate, earlyAnswer, errorText, withTimeout } from "../../../bridge";
import type { UpdateStatus } from "../../../bridge";
import { bannerAfterStatusAnswer, errorKindOf } from "../../../lib/banner";
import type { BannerSink } from "../../../lib/banner";
import { useMountedRef } from "../../../lib/useMountedRef";

function isUpdateStatus(answer: unknown): answer is UpdateStatus {
  return (
    !!answer && typeof answer === "object" && typeof (answer as UpdateStatus).kind === "string"
  );
}

/** The status the first-frame check already answered, when it did. */
function earlyStatus(): UpdateStatus | null {
  const answer = earlyAnswer<unknown>("check_for_update");
  return isUpdateStatus(answer) ? answer : null;
}

/**
 * The game's update status and the check that reads it. Only the newest check counts: each
 * start raises the generation, and an answer whose generation has moved on (a newer check, or
 * a branch change that made it stale) changes nothing at all. The status starts from the answer
 * the page's first-frame check already has; the mount's check then takes that same answer
 * (without showing the status as being checked again) and sets the banner from it.
 */
export function useStatusCheck(banner: BannerSink) {
  const { setBanner, setRetrying } = banner;
  const mounted = useMountedRef();
  const generation = useRef(0);
  const [status, setStatus] = useState<UpdateStatus | null>(earlyStatus);
  const [checking, setChecking] = useState(status === null);
  // The first check takes the answer the status already shows.
  const answered = useRef(status !== null);
  // Until the first check has ended the install state is not known (unless it answered early).
  const [firstEnded, setFirstEnded] = useState(status !== null);

  const run = useCallback(async (): Promise<void> => {
    const mine = ++generation.current;
    const current = () => mounted.current && generation.current === mine;
    if (answered.current) answered.current = false;
    else setChecking(true);
    try {
      const { ms, text } = TIMEOUTS.checkForUpdate;
      const answer = await withTimeout(checkForUpdate(), ms, text);
      if (!current()) return;
      if (!isUpdateStatus(answer)) {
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
        setFirstEnded(true);
      }
    }
  }, [mounted, setBanner, setRetrying]);

  /** Voids any check under way and shows the status as being checked (before a reload). */
  const markStale = useCallback(() => {
    generation.current++;
    setChecking(true);
  }, []);

  const known = status !== null || firstEnded;
  return { status, checking, known, run, markStale };
}
