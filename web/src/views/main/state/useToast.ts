import { useCallback, useState } from "react";

export interface ToastAction {
  label: string;
  onClick: () => void;
}

/** Shows a message in the toast bar, with an optional action; null hides the bar. */
export type ShowToast = (message: string | null, action?: ToastAction) => void;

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
