/** The confirmation docked at the bottom of the drawer before a reset or an uninstall. */
export function ConfirmationPanel(props: {
  title: string;
  body: string;
  confirmLabel: string;
  cancelLabel: string;
  danger: boolean;
  /** "Yes" is held while the game is busy. */
  confirmDisabled?: boolean;
  onConfirm: () => void;
  onCancel: () => void;
}) {
  return (
    <div
      role="group"
      aria-label={props.title}
      data-testid="confirmation-panel"
      className="absolute inset-x-0 bottom-0 z-10 border-t border-vantorel-border bg-vantorel-panel-dark p-4 shadow-panel-lg"
    >
      <h4 className="text-sm font-semibold text-vantorel-text">{props.title}</h4>
      <p className="mt-1 text-xs text-vantorel-text-muted">{props.body}</p>
      <div className="mt-3 flex justify-end gap-2">
        <button
          type="button"
          onClick={props.onCancel}
          className="ecosystem-control-surface rounded-lg px-3 py-1.5 text-sm"
        >
          {props.cancelLabel}
        </button>
        <button
          type="button"
          onClick={props.onConfirm}
          disabled={props.confirmDisabled}
          className={`rounded-lg px-3 py-1.5 text-sm font-semibold text-white disabled:cursor-default disabled:opacity-60 ${
            props.danger
              ? "bg-red-600 hover:bg-red-500"
              : "bg-vantorel-accent hover:bg-vantorel-accent-bright"
          }`}
        >
          {props.confirmLabel}
        </button>
      </div>
    </div>
  );
}
