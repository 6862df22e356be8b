import { X } from "lucide-react";
import { useEffect, useId } from "react";
import { useTranslation } from "react-i18next";
import type {
  AccountSummary,
  LauncherUpdateInfo,
  LauncherUpdateProgress,
  UpdateStatus,
} from "../../../bridge";
import { LanguagePicker } from "../../../components/LanguagePicker";
import type { ShowToast } from "../../../lib/toast";
import { useLatest } from "../../../lib/useLatest";
import type { DevState } from "./useDevState";
import type { SettingsDrawerState } from "./useSettingsDrawer";

/**
 * What the drawer reads of the game's status: the About section's installed version, and the
 * check it starts after a maintenance action.
 */
export interface DrawerGameStatus {
  status: UpdateStatus | null;
  run: () => Promise<void>;
}

/** The launcher update still known after the update screen gave way (the drawer's card). */
export interface DrawerLauncherUpdate {
  info: LauncherUpdateInfo | null;
  progress: LauncherUpdateProgress | null;
  applying: boolean;
  apply: () => Promise<void>;
}

export interface SettingsDrawerProps {
  drawer: SettingsDrawerState;
  /** Developer mode and the branch. */
  dev: DevState;
  gameStatus: DrawerGameStatus;
  launcherUpdate: DrawerLauncherUpdate;
  playerSession: AccountSummary | null;
  /** Closes the drawer and opens the login dialog. */
  onOpenLogin: () => void;
  onToast: ShowToast;
}

/**
 * The settings drawer: always mounted, sliding in from the right while open, a modal dialog
 * that closes on its button, the backdrop and Escape. Its sections are filled in here.
 */
export function SettingsDrawer(props: SettingsDrawerProps) {
  const { open, close } = props.drawer;
  const { t } = useTranslation();
  const titleId = useId();
  const onClose = useLatest(close);

  useEffect(() => {
    if (!open) return;
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape") onClose.current();
    };
    const overflow = document.body.style.overflow;
    document.body.style.overflow = "hidden";
    window.addEventListener("keydown", onKey);
    return () => {
      window.removeEventListener("keydown", onKey);
      document.body.style.overflow = overflow;
    };
  }, [open, onClose]);

  return (
    <div className={`fixed inset-0 z-40 ${open ? "" : "pointer-events-none"}`}>
      <div
        aria-hidden="true"
        data-testid="settings-backdrop"
        onClick={close}
        className={`absolute inset-0 bg-black/50 backdrop-blur-sm transition-opacity duration-200 motion-reduce:transition-none ${
          open ? "opacity-100" : "opacity-0"
        }`}
      />
      <aside
        role="dialog"
        aria-modal="true"
        aria-labelledby={titleId}
        aria-hidden={!open}
        className={`absolute inset-y-0 right-0 flex w-[360px] max-w-[90vw] flex-col border-l border-vantorel-border bg-gradient-to-b from-vantorel-panel to-vantorel-panel-dark shadow-panel-lg transition-[transform,visibility] duration-300 ease-out motion-reduce:transition-none ${
          open ? "visible translate-x-0" : "invisible translate-x-full"
        }`}
      >
        <div className="flex h-16 shrink-0 items-center justify-between border-b border-vantorel-border-dim px-5">
          <h2 id={titleId} className="font-display text-xl text-vantorel-text">
            {t("settings.title")}
          </h2>
          <button
            type="button"
            aria-label={t("common.close")}
            title={t("common.close")}
            onClick={close}
            className="ecosystem-control-surface inline-flex h-9 w-9 items-center justify-center"
          >
            <X size={16} aria-hidden="true" />
          </button>
        </div>
        <div className="flex-1 overflow-y-auto px-4 py-5">
          <section className="flex flex-col gap-2">
            <h3 className="ecosystem-section-label px-3">{t("language.label")}</h3>
            <div className="rounded-xl border border-vantorel-border-dim bg-vantorel-bg-darker/40 p-1">
              <LanguagePicker />
            </div>
          </section>
        </div>
      </aside>
    </div>
  );
}
