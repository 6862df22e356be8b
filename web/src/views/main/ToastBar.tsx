import { useEffect } from "react";
import { useLatest } from "../../lib/useLatest";
import type { ToastAction } from "../../lib/toast";
import { TOAST_DISMISS_MS } from "./useToast";
import { CloseButton } from "../../components/CloseButton";

export interface ToastBarProps {
  message: string | null;
  action: ToastAction | null;
  onDismiss: () => void;
  autoDismissMs?: number;
}

/**
 * The short message at the bottom right. It hides itself a while after its message was set; a
 * different message starts that time again, the same text set again does not.
 */
export function ToastBar({
  message,
  action,
  onDismiss,
  autoDismissMs = TOAST_DISMISS_MS,
}: ToastBarProps) {
  const dismiss = useLatest(onDismiss);
  useEffect(() => {
    if (!message) return;
    const timer = window.setTimeout(() => dismiss.current(), autoDismissMs);
    return () => window.clearTimeout(timer);
  }, [message, autoDismissMs, dismiss]);

  return (
    <div
      role="status"
      aria-live="polite"
      className="pointer-events-none fixed bottom-5 right-5 z-50 w-[calc(100vw-40px)] max-w-sm"
    >
      {message && (
        <div
          key={message}
          className="pointer-events-auto flex animate-fade-up items-start gap-3 rounded-xl border border-vantorel-pink/60 bg-gradient-to-b from-vantorel-panel to-vantorel-panel-dark px-4 py-3 shadow-panel-lg"
        >
          <div className="min-w-0 flex-1">
            <p className="whitespace-pre-wrap break-words text-sm text-vantorel-text">{message}</p>
            {action && (
              <button
                type="button"
                onClick={() => {
                  action.onClick();
                  onDismiss();
                }}
                className="mt-2 rounded-md bg-vantorel-accent px-3 py-1 text-xs font-bold text-white transition-colors hover:bg-vantorel-accent-bright"
              >
                {action.label}
              </button>
            )}
          </div>
          <CloseButton
            labelKey="common.dismiss"
            onClick={onDismiss}
            className="-mr-1 shrink-0 rounded-md p-1 text-vantorel-text-muted transition-colors hover:bg-vantorel-panel-hover hover:text-vantorel-text"
            iconSize={14}
          />
        </div>
      )}
    </div>
  );
}
