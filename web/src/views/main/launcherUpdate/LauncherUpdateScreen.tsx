import { RefreshCw } from "lucide-react";
import { useTranslation } from "react-i18next";
import { launcherUpdatePercent } from "./launcherUpdatePercent";
import type { LauncherUpdate } from "./useLauncherUpdate";

export interface LauncherUpdateScreenProps {
  /** The apply's progress and error; "Try again" runs the apply again. */
  update: LauncherUpdate;
}

/** Replaces the whole page while a mandatory launcher update installs. */
export function LauncherUpdateScreen({ update }: LauncherUpdateScreenProps) {
  const { progress, error } = update;
  const { t } = useTranslation();
  const pct = launcherUpdatePercent(progress);
  return (
    <div className="flex min-h-screen items-center justify-center p-6">
      <section
        aria-labelledby="launcher-update-title"
        className="w-full max-w-sm rounded-2xl border border-vantorel-border-dim bg-gradient-to-b from-vantorel-panel to-vantorel-panel-dark p-7 text-center shadow-panel-lg"
      >
        <img src="/brand/wordmark.png" alt="Vantorel" className="mx-auto h-7 w-auto" />
        <h1 id="launcher-update-title" className="mt-6 font-display text-2xl text-vantorel-text">
          {t("launcher_update.required_title")}
        </h1>
        <p className="mt-2 text-sm leading-relaxed text-vantorel-text-dim">
          {t("launcher_update.required_body")}
        </p>
        {error === null ? (
          <div className="mt-6">
            <div
              role="progressbar"
              aria-label={t("launcher_update.required_title")}
              aria-valuemin={0}
              aria-valuemax={100}
              aria-valuenow={pct ?? undefined}
              className="h-2 overflow-hidden rounded-full bg-vantorel-bg-darker ring-1 ring-inset ring-vantorel-border-dim"
            >
              <div
                data-testid="launcher-update-fill"
                className={`h-full rounded-full bg-gradient-to-r from-vantorel-pink via-vantorel-accent-bright to-vantorel-cyan transition-[width] duration-300 ${
                  pct === null ? "animate-pulse" : ""
                }`}
                style={{ width: `${pct ?? 100}%` }}
              />
            </div>
            <p className="mt-2 text-xs font-bold tabular-nums text-vantorel-text-muted">
              {pct === null ? t("launcher_update.preparing") : `${pct}%`}
            </p>
          </div>
        ) : (
          <div className="mt-6 text-left">
            <p className="text-sm font-bold text-vantorel-pink">{t("launcher_update.failed")}</p>
            <p className="mt-2 max-h-24 overflow-y-auto whitespace-pre-wrap break-words rounded-lg bg-vantorel-bg-darker/70 px-3 py-2 text-xs text-vantorel-text-dim">
              {error}
            </p>
            <p className="mt-3 text-xs leading-relaxed text-vantorel-text-muted">
              {t("launcher_update.recover_hint")}
            </p>
            <button
              type="button"
              onClick={() => void update.apply()}
              className="mt-4 inline-flex w-full items-center justify-center gap-2 rounded-lg bg-vantorel-accent px-4 py-2.5 text-sm font-bold text-white shadow-panel transition-colors hover:bg-vantorel-accent-bright"
            >
              <RefreshCw size={16} aria-hidden="true" />
              {t("launcher_update.retry")}
            </button>
          </div>
        )}
      </section>
    </div>
  );
}
