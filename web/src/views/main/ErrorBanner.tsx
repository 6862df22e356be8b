import { RefreshCw, TriangleAlert } from "lucide-react";
import { useTranslation } from "react-i18next";
import type { Banner } from "../../lib/banner";
import { CloseButton } from "../../components/CloseButton";

export interface ErrorBannerProps {
  /** The banner; its Retry already marks retrying. */
  error: Banner;
  isRetrying: boolean;
  onDismiss: () => void;
}

/** "Connection problem" over the main page, with the kind's message and the failure text. */
export function ErrorBanner({ error, isRetrying, onDismiss }: ErrorBannerProps) {
  const { t } = useTranslation();
  const message = t(`error_banner.${error.kind}`);
  const line = error.detail ? `${message} · ${error.detail}` : message;
  return (
    <div
      role="alert"
      className="flex items-center gap-3 rounded-xl border border-vantorel-pink/60 bg-gradient-to-r from-vantorel-pink/10 via-vantorel-panel/95 to-vantorel-panel-dark/95 px-4 py-3 shadow-panel"
    >
      <span className="flex h-9 w-9 shrink-0 items-center justify-center rounded-full bg-vantorel-pink/15 text-vantorel-pink ring-1 ring-vantorel-pink/40">
        <TriangleAlert size={18} aria-hidden="true" />
      </span>
      <div className="min-w-0 flex-1">
        <p className="text-sm font-bold text-vantorel-text">{t("error_banner.title")}</p>
        <p className="truncate text-sm text-vantorel-text-dim" title={line}>
          {message}
          {error.detail && <span className="text-vantorel-text-muted/80"> · {error.detail}</span>}
        </p>
      </div>
      <button
        type="button"
        onClick={error.onRetry}
        disabled={isRetrying}
        className="inline-flex shrink-0 items-center gap-1.5 rounded-lg border border-vantorel-border bg-vantorel-panel-hover px-3 py-1.5 text-sm font-bold text-vantorel-text transition-colors hover:bg-vantorel-accent disabled:cursor-default disabled:opacity-70 disabled:hover:bg-vantorel-panel-hover"
      >
        <RefreshCw size={14} aria-hidden="true" className={isRetrying ? "animate-spin" : ""} />
        {t("error_banner.retry")}
      </button>
      <CloseButton
        labelKey="common.dismiss"
        onClick={onDismiss}
        className="shrink-0 rounded-md p-1.5 text-vantorel-text-muted transition-colors hover:bg-vantorel-panel-hover hover:text-vantorel-text"
      />
    </div>
  );
}
