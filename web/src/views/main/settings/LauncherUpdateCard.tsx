import { Download, Loader2 } from "lucide-react";
import { useTranslation } from "react-i18next";
import type { LauncherUpdateInfo } from "../../../bridge";

/** The known launcher update with its "Update + restart" button and the apply's progress. */
export function LauncherUpdateCard(props: {
  info: LauncherUpdateInfo;
  /** The download in whole per cent, or null while its size is unknown. */
  percent: number | null;
  isApplying: boolean;
  onApply: () => void;
}) {
  const { t } = useTranslation();
  const { info, isApplying } = props;
  const { percent } = props;
  return (
    <div className="rounded-xl border border-vantorel-accent/60 bg-vantorel-accent/15 p-3">
      <div className="flex items-start gap-3">
        <Download size={18} aria-hidden="true" className="mt-0.5 shrink-0 text-vantorel-cyan" />
        <div className="text-sm">
          <div className="text-vantorel-text">
            {t("launcher_update.available", { version: info.version })}
          </div>
          <div className="text-xs text-vantorel-text-muted">
            {t("launcher_update.current_version", { current: info.current_version })}
          </div>
        </div>
      </div>
      <button
        type="button"
        disabled={isApplying}
        onClick={props.onApply}
        className="relative mt-3 flex h-9 w-full items-center justify-center gap-2 overflow-hidden rounded-lg bg-vantorel-accent text-sm font-semibold text-white transition-colors hover:bg-vantorel-accent-bright disabled:cursor-default disabled:hover:bg-vantorel-accent"
      >
        {isApplying && percent !== null && (
          <span
            aria-hidden="true"
            data-testid="launcher-update-fill"
            className="absolute inset-y-0 left-0 bg-vantorel-accent-bright transition-[width]"
            style={{ width: `${percent}%` }}
          />
        )}
        <span className="relative flex items-center gap-2">
          {isApplying && <Loader2 size={14} aria-hidden="true" className="animate-spin" />}
          {!isApplying
            ? t("launcher_update.update_button")
            : percent !== null
              ? `${percent}%`
              : t("launcher_update.updating")}
        </span>
      </button>
    </div>
  );
}
