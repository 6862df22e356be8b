export interface ToastAction {
  label: string;
  onClick: () => void;
}

/** Shows a message in the toast bar, with an optional action; null hides the bar. */
export type ShowToast = (message: string | null, action?: ToastAction) => void;
