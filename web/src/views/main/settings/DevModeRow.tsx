import { ChevronRight, Lock, LockOpen } from "lucide-react";

/** Developer mode: locked, a row that opens the unlock dialog; unlocked, the state and "Lock". */
export function DevModeRow(props: {
  unlocked: boolean;
  busy: boolean;
  /** Locking moves a test branch back to Live: held while the game is busy. */
  held?: boolean;
  onUnlockClick: () => void;
  onLockClick: () => void;
  lockLabel: string;
  lockedLabel: string;
  unlockedLabel: string;
  actionLabel: string;
}) {
  if (!props.unlocked) {
    return (
      <button
        type="button"
        onClick={props.onUnlockClick}
        className="flex w-full items-center gap-3 rounded-lg px-3 py-2.5 text-left text-sm text-vantorel-text transition-colors hover:bg-vantorel-panel-hover focus-visible:outline focus-visible:outline-2 focus-visible:outline-vantorel-cyan"
      >
        <Lock size={18} aria-hidden="true" className="shrink-0 text-vantorel-text-dim" />
        <span className="min-w-0 flex-1 [overflow-wrap:anywhere]">{props.actionLabel}</span>
        <span className="shrink-0 text-[11px] font-semibold uppercase tracking-wider text-vantorel-text-muted">
          {props.lockedLabel}
        </span>
        <ChevronRight size={16} aria-hidden="true" className="shrink-0 text-vantorel-text-muted" />
      </button>
    );
  }
  return (
    <div className="flex w-full items-center gap-3 rounded-lg px-3 py-2.5 text-sm text-vantorel-text">
      <LockOpen size={18} aria-hidden="true" className="shrink-0 text-vantorel-cyan" />
      {/* The label and the state share the room the Lock button leaves, on two lines when
          the language needs them. */}
      <span className="flex min-w-0 flex-1 flex-wrap items-baseline gap-x-2 gap-y-0.5">
        <span className="min-w-0 [overflow-wrap:anywhere]">{props.actionLabel}</span>
        <span className="min-w-0 text-[11px] font-semibold uppercase tracking-wider text-vantorel-cyan [overflow-wrap:anywhere]">
          {props.unlockedLabel}
        </span>
      </span>
      <button
        type="button"
        onClick={props.onLockClick}
        disabled={props.busy || props.held}
        className="ecosystem-control-surface shrink-0 whitespace-nowrap rounded-md px-2.5 py-1 text-xs disabled:cursor-default disabled:opacity-60"
      >
        {props.lockLabel}
      </button>
    </div>
  );
}
