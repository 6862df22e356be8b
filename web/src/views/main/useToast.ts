import { useCallback, useState } from "react";
import type { ShowToast, ToastAction } from "../../lib/toast";

/** The toast bar hides itself this long after its message was set. */
export const TOAST_DISMISS_MS = 7_000;

/** The toast bar's message and action; every feature shows its messages through `show`. */
export function useToast() {
  const [message, setMessage] = useState<string | null>(null);
  const [action, setAction] = useState<ToastAction | null>(null);
  const show: ShowToast = useCallback((next, nextAction) => {
    setMessage(next);
    setAction(nextAction ?? null);
  }, []);
  const dismiss = useCallback(() => setMessage(null), []);
  return { message, action, show, dismiss };
}
