import { ChevronRight, CircleCheck, CircleX, Loader2, TriangleAlert } from "lucide-react";
import type { ComponentType, ReactNode } from "react";
import { useId } from "react";
import type { VerifyTone } from "./drawerText";

/** A row's icon: a lucide icon or a mark drawn the same way. */
export type RowIcon = ComponentType<{ size?: number | string; className?: string }>;

/** A titled group of rows in the drawer. */
export function SettingsSection(props: { title: string; children: ReactNode }) {
  const titleId = useId();
  return (
    <section aria-labelledby={titleId} className="flex flex-col gap-2">
      <h3 id={titleId} className="ecosystem-section-label px-3">
        {props.title}
      </h3>
      <div className="flex flex-col gap-0.5 rounded-xl border border-vantorel-border-dim bg-vantorel-bg-darker/40 p-1">
        {props.children}
      </div>
    </section>
  );
}

const ROW =
  "flex w-full items-center gap-3 rounded-lg px-3 py-2.5 text-left text-sm transition-colors focus-visible:outline focus-visible:outline-2 focus-visible:outline-vantorel-cyan";

/** A row that runs an action: icon, label and a chevron; busy shows a spinner and disables it. */
export function ActionRow(props: {
  icon: RowIcon;
  label: string;
  onClick: () => void;
  busy?: boolean;
  danger?: boolean;
  /** Held back for a reason other than its own run (the game is busy). */
  disabled?: boolean;
  /** Replaces the label while busy (the verify row's "Checking game files…"). */
  busyLabel?: string;
  /** Shown at the right before the chevron. */
  trailing?: ReactNode;
}) {
  const { icon: Icon, busy = false, danger = false, disabled = false } = props;
  return (
    <button
      type="button"
      onClick={props.onClick}
      disabled={busy || disabled}
      aria-busy={busy || undefined}
      className={`${ROW} hover:bg-vantorel-panel-hover disabled:cursor-default disabled:opacity-60 disabled:hover:bg-transparent ${
        danger ? "text-red-300" : "text-vantorel-text"
      }`}
    >
      {busy ? (
        <Loader2
          size={18}
          aria-hidden="true"
          className="shrink-0 animate-spin text-vantorel-cyan"
        />
      ) : (
        <Icon
          size={18}
          aria-hidden="true"
          className={`shrink-0 ${danger ? "text-red-300" : "text-vantorel-text-dim"}`}
        />
      )}
      <span className="min-w-0 flex-1 [overflow-wrap:anywhere]">
        {busy && props.busyLabel ? props.busyLabel : props.label}
      </span>
      {props.trailing}
      <ChevronRight size={16} aria-hidden="true" className="shrink-0 text-vantorel-text-muted" />
    </button>
  );
}

/** A row with a switch that changes its setting at once. */
export function ToggleRow(props: {
  icon: RowIcon;
  label: string;
  hint: string;
  checked: boolean;
  onChange: (next: boolean) => void;
}) {
  const { icon: Icon, checked } = props;
  const labelId = useId();
  const hintId = useId();
  return (
    <div className={`${ROW} cursor-default`}>
      <Icon size={18} aria-hidden="true" className="shrink-0 self-start text-vantorel-text-dim" />
      <div className="flex-1">
        <div id={labelId} className="text-vantorel-text">
          {props.label}
        </div>
        <div id={hintId} className="mt-0.5 text-xs text-vantorel-text-muted">
          {props.hint}
        </div>
      </div>
      <button
        type="button"
        role="switch"
        aria-checked={checked}
        aria-labelledby={labelId}
        aria-describedby={hintId}
        onClick={() => props.onChange(!checked)}
        className={`relative inline-flex h-6 w-11 shrink-0 items-center rounded-full border transition-colors focus-visible:outline focus-visible:outline-2 focus-visible:outline-offset-2 focus-visible:outline-vantorel-cyan ${
          checked
            ? "border-vantorel-accent-bright bg-vantorel-accent"
            : "border-vantorel-border-dim bg-vantorel-bg-darker"
        }`}
      >
        <span
          aria-hidden="true"
          className={`inline-block h-4 w-4 rounded-full bg-white shadow transition-transform motion-reduce:transition-none ${
            checked ? "translate-x-6" : "translate-x-1"
          }`}
        />
      </button>
    </div>
  );
}

/** A row that shows a value at the right. */
export function InfoRow(props: { icon: RowIcon; label: string; value: string }) {
  const { icon: Icon } = props;
  return (
    <div className={`${ROW} cursor-default`}>
      <Icon size={18} aria-hidden="true" className="shrink-0 text-vantorel-text-dim" />
      <span className="min-w-0 flex-1 text-vantorel-text [overflow-wrap:anywhere]">
        {props.label}
      </span>
      {/* A long value (a nickname) is cut with an ellipsis; the whole of it is its tooltip. */}
      <span title={props.value} className="min-w-0 max-w-[60%] truncate text-vantorel-text-muted">
        {props.value}
      </span>
    </div>
  );
}

const TONES: Record<VerifyTone, { icon: RowIcon; className: string }> = {
  ok: { icon: CircleCheck, className: "text-emerald-300" },
  warn: { icon: TriangleAlert, className: "text-amber-300" },
  error: { icon: CircleX, className: "text-red-300" },
};

/** The last verification's outcome, under the verify row until the next one or the close. */
export function VerifyResultLine(props: { tone: VerifyTone; message: string }) {
  const { icon: Icon, className } = TONES[props.tone];
  return (
    <p
      role="status"
      data-testid="verify-result"
      data-tone={props.tone}
      className={`flex items-start gap-2 px-3 pb-2 pt-0.5 text-xs ${className}`}
    >
      <Icon size={14} aria-hidden="true" className="mt-px shrink-0" />
      <span>{props.message}</span>
    </p>
  );
}
