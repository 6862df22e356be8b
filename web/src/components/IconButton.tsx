import type { ReactNode } from "react";

/** A square 40 px header button on the control surface, named by its label. */
export function IconButton(props: {
  label: string;
  onClick: () => void;
  disabled?: boolean;
  children: ReactNode;
  expanded?: boolean;
}) {
  const { label, onClick, disabled, children, expanded } = props;
  return (
    <button
      type="button"
      aria-label={label}
      title={label}
      aria-expanded={expanded}
      disabled={disabled}
      onClick={onClick}
      className="ecosystem-control-surface relative inline-flex h-10 w-10 shrink-0 items-center justify-center focus-visible:outline focus-visible:outline-2 focus-visible:outline-offset-2 focus-visible:outline-vantorel-cyan disabled:cursor-default disabled:opacity-70"
    >
      {children}
    </button>
  );
}
