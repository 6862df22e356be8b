import { useId, useState } from "react";
import { useTranslation } from "react-i18next";
import { lockDevMode, resetLauncherState, uninstallGame } from "../../../bridge";
import type { AccountSummary, Branch, LauncherUpdateInfo, UpdateStatus } from "../../../bridge";
import { deferredPart } from "../../../lib/deferred";
import type { ShowToast } from "../../../lib/toast";
import { useAppVersion } from "../../../lib/useAppVersion";
import { ConfirmationPanel } from "./ConfirmationPanel";
import { installedGameVersion, platformName } from "./drawerText";
import { useDrawerActions } from "./useDrawerActions";
import type { Confirmation } from "./useDrawerActions";
import { CloseButton } from "../../../components/CloseButton";
import { ModalShell } from "../../../components/ModalShell";

// The sections and the unlock dialog are scripts of their own (lib/deferred): the drawer's
// frame, its state and its answers are here from the start; the sections come in at the first
// opening or once the page is idle, the unlock dialog when it opens or is idle.
const SettingsDrawerBody = deferredPart(
  () => import("./SettingsDrawerBody").then((m) => m.SettingsDrawerBody),
  () => true,
).Part;
const DevUnlockDialog = deferredPart(
  () => import("./DevUnlockDialog").then((m) => m.DevUnlockDialog),
  (props) => props.open,
).Part;

export interface SettingsDrawerProps {
  open: boolean;
  onClose: () => void;
  /** The last update status (About's game version). */
  status: UpdateStatus | null;
  /** Starts a status check (after a reset or an uninstall). */
  onStateChanged: () => void;
  onToast: ShowToast;
  /** The launcher update still known after the update screen gave way (the card). */
  launcherUpdate: LauncherUpdateInfo | null;
  /** The update's download in whole per cent, or null while its size is unknown. */
  launcherUpdatePercent: number | null;
  isApplyingLauncherUpdate: boolean;
  onApplyLauncherUpdate: () => void;
  playerSession: AccountSummary | null;
  /** Closes the drawer and opens the login dialog. */
  onOpenLogin: () => void;
  onLogout: () => Promise<void>;
  devModeAvailable: boolean;
  devModeUnlocked: boolean;
  branch: Branch;
  branchBusy: boolean;
  onSwitchBranch: (branch: Branch) => void;
  /** The reload after developer mode changed. */
  onDevModeChanged: () => Promise<void>;
  /** The game is updating, launching or running: no reset, uninstall or channel change. */
  gameBusy: boolean;
}

/** The launcher's version ("?" until known) and the platform's name. */
function useAboutFacts() {
  const app = useAppVersion();
  const [platform] = useState(() => platformName(navigator.userAgent, navigator.platform));
  return { version: (app.known && app.version) || "?", platform };
}

/**
 * The settings drawer: always mounted, sliding in from the right while open, a modal dialog
 * that keeps the focus while open and hands it back to the gear when it closes. Closed, it is
 * inert and hidden from assistive technology. Its sections are drawn from the first opening on.
 */
export function SettingsDrawer(props: SettingsDrawerProps) {
  const { open, onClose, onToast, gameBusy } = props;
  const { t } = useTranslation();
  const titleId = useId();
  const about = useAboutFacts();
  const actions = useDrawerActions(open, onToast);
  const { run, confirmation, setConfirmation } = actions;

  // The body is drawn from the first opening on, and kept from then: a drawer that has never
  // been opened costs the first paint of the page (and its memory) nothing but its frame.
  const [bodyDrawn, setBodyDrawn] = useState(open);
  if (open && !bodyDrawn) setBodyDrawn(true);

  const gameVersion = installedGameVersion(props.status);

  const confirmed = (which: Confirmation) => {
    setConfirmation(null);
    if (gameBusy) return;
    const [command, done] =
      which === "reset"
        ? [resetLauncherState, "settings.toast.state_reset"]
        : [uninstallGame, "settings.toast.game_uninstalled"];
    void run(which, async () => {
      await command();
      props.onStateChanged();
      onToast(t(done));
    });
  };

  // Locking moves a test branch back to Live: held while the game updates, launches or runs,
  // like the channel selectors.
  const lock = () => {
    if (gameBusy) return;
    void run("lock_dev", async () => {
      await lockDevMode();
      onToast(t("settings.toast.dev_locked"));
      await props.onDevModeChanged();
    });
  };

  const unlocked = () => {
    actions.setUnlockOpen(false);
    onToast(t("settings.toast.dev_unlocked"));
    void props.onDevModeChanged();
  };

  return (
    <>
      <ModalShell
        open={open}
        onClose={onClose}
        lockScroll
        labelledBy={titleId}
        panelAs="aside"
        className={`fixed inset-0 z-40 ${open ? "" : "pointer-events-none"}`}
        backdropTestId="settings-backdrop"
        backdropClassName={`absolute inset-0 bg-black/50 backdrop-blur-sm transition-opacity duration-200 motion-reduce:transition-none ${
          open ? "opacity-100" : "opacity-0"
        }`}
        panelClassName={`absolute inset-y-0 right-0 flex w-[360px] max-w-[90vw] flex-col border-l border-vantorel-border bg-gradient-to-b from-vantorel-panel to-vantorel-panel-dark shadow-panel-lg outline-none duration-300 ease-out motion-reduce:transition-none ${
          // Visible at once when opening, so the focus can move in; hidden only once slid out.
          open
            ? "visible translate-x-0 transition-transform"
            : "invisible translate-x-full transition-[transform,visibility]"
        }`}
      >
        <div className="flex h-16 shrink-0 items-center justify-between border-b border-vantorel-border-dim px-5">
          <h2 id={titleId} className="font-display text-xl text-vantorel-text">
            {t("settings.title")}
          </h2>
          <CloseButton
            onClick={onClose}
            className="ecosystem-control-surface inline-flex h-9 w-9 items-center justify-center"
          />
        </div>
        {bodyDrawn && (
          <SettingsDrawerBody
            drawer={props}
            actions={actions}
            about={about}
            gameVersion={gameVersion}
            onLock={lock}
          />
        )}
        {confirmation && (
          <ConfirmationPanel
            title={t(
              confirmation === "reset"
                ? "settings.action.reset_state"
                : "settings.action.uninstall",
            )}
            body={t(
              confirmation === "reset"
                ? "settings.confirm.reset_state"
                : "settings.confirm.uninstall",
            )}
            confirmLabel={t("settings.confirm.yes")}
            cancelLabel={t("settings.confirm.cancel")}
            danger={confirmation === "uninstall"}
            confirmDisabled={gameBusy}
            onConfirm={() => confirmed(confirmation)}
            onCancel={() => setConfirmation(null)}
          />
        )}
      </ModalShell>
      <DevUnlockDialog
        open={open && actions.unlockOpen}
        onClose={() => actions.setUnlockOpen(false)}
        onUnlocked={unlocked}
      />
    </>
  );
}
