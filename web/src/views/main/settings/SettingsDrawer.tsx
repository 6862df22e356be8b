import {
  Bell,
  FileSearch,
  FolderOpen,
  Gamepad2,
  Info,
  LogIn,
  LogOut,
  Minimize2,
  Monitor,
  Power,
  RotateCcw,
  ScrollText,
  Send,
  Trash2,
  User,
} from "lucide-react";
import { useId, useState } from "react";
import { useTranslation } from "react-i18next";
import {
  openInstallFolder,
  openLogsFolder,
  resetLauncherState,
  sendTestNotification,
  shellOpen,
  uninstallGame,
  lockDevMode,
} from "../../../bridge";
import type { AccountSummary, Branch, LauncherUpdateInfo, UpdateStatus } from "../../../bridge";
import { LanguagePicker } from "../../../components/LanguagePicker";
import type { ShowToast } from "../../../lib/toast";
import { useAppVersion } from "../../../lib/useAppVersion";
import { COMMUNITY_LINKS } from "./communityLinks";
import { DiscordMark, XMark } from "./CommunityMarks";
import { ConfirmationPanel } from "./ConfirmationPanel";
import { DevChannelSelector } from "./DevChannelSelector";
import { DevModeRow } from "./DevModeRow";
import { DevUnlockDialog } from "./DevUnlockDialog";
import { accountDisplayName, installedGameVersion, platformName } from "./drawerText";
import { LauncherUpdateCard } from "./LauncherUpdateCard";
import { ActionRow, InfoRow, SettingsSection, ToggleRow, VerifyResultLine } from "./rows";
import type { RowIcon } from "./rows";
import { useDrawerActions } from "./useDrawerActions";
import type { Confirmation, NotificationToggle } from "./useDrawerActions";
import { CloseButton } from "../../../components/CloseButton";
import { ModalShell } from "../../../components/ModalShell";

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

/** The Notifications section's switches, in order: the setting and its texts' key. */
const NOTIFICATION_ROWS: readonly { key: NotificationToggle; icon: RowIcon; text: string }[] = [
  { key: "notifications_enabled", icon: Bell, text: "enable" },
  { key: "launch_at_login", icon: Power, text: "launch_at_login" },
  { key: "close_to_tray", icon: Minimize2, text: "close_to_tray" },
];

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
  const { open, onClose, onToast, gameBusy, devModeAvailable, devModeUnlocked } = props;
  const { t } = useTranslation();
  const titleId = useId();
  const about = useAboutFacts();
  const actions = useDrawerActions(open, onToast);
  const { busy, run, confirmation, setConfirmation, notifications, toggle } = actions;

  // The body is drawn from the first opening on, and kept from then: a drawer that has never
  // been opened costs the first paint of the page (and its memory) nothing but its frame.
  const [bodyDrawn, setBodyDrawn] = useState(open);
  if (open && !bodyDrawn) setBodyDrawn(true);

  const devOpen = devModeAvailable && devModeUnlocked;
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

  const openLink = (url: string) => void shellOpen(url).catch(() => {});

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
          <div className="flex flex-1 flex-col gap-5 overflow-y-auto px-4 py-5">
            {props.launcherUpdate && (
              <SettingsSection title={t("settings.section.update")}>
                <LauncherUpdateCard
                  info={props.launcherUpdate}
                  percent={props.launcherUpdatePercent}
                  isApplying={props.isApplyingLauncherUpdate}
                  onApply={props.onApplyLauncherUpdate}
                />
              </SettingsSection>
            )}

            <SettingsSection title={t("settings.section.account")}>
              {props.branch === "public_test" ? (
                <p className="flex items-start gap-2 rounded-lg bg-amber-500/15 px-3 py-2.5 text-xs text-amber-200">
                  <Info size={14} aria-hidden="true" className="mt-px shrink-0" />
                  <span>{t("settings.account.public_test_unavailable")}</span>
                </p>
              ) : props.playerSession ? (
                <>
                  <InfoRow
                    icon={User}
                    label={t("settings.account.signed_in")}
                    value={accountDisplayName(props.playerSession)}
                  />
                  <ActionRow
                    icon={LogOut}
                    label={t("settings.account.sign_out")}
                    busy={busy.has("logout")}
                    onClick={() => void run("logout", props.onLogout)}
                  />
                </>
              ) : (
                <ActionRow
                  icon={LogIn}
                  label={t("settings.account.sign_in")}
                  onClick={props.onOpenLogin}
                />
              )}
            </SettingsSection>

            {notifications && (
              <SettingsSection title={t("settings.section.notifications")}>
                {NOTIFICATION_ROWS.map(({ key, icon, text }) => (
                  <ToggleRow
                    key={key}
                    icon={icon}
                    label={t(`settings.notifications.${text}`)}
                    hint={t(`settings.notifications.${text}_hint`)}
                    checked={notifications[key]}
                    onChange={(v) => void toggle(key, v)}
                  />
                ))}
                {devOpen && (
                  <ActionRow
                    icon={Send}
                    label={t("settings.notifications.test")}
                    busy={busy.has("test_notif")}
                    onClick={() =>
                      void run("test_notif", () =>
                        sendTestNotification(
                          t("notifications.test_title"),
                          t("notifications.test_body"),
                        ),
                      )
                    }
                  />
                )}
              </SettingsSection>
            )}

            <SettingsSection title={t("language.label")}>
              <LanguagePicker />
            </SettingsSection>

            <SettingsSection title={t("settings.section.game")}>
              <ActionRow
                icon={FolderOpen}
                label={t("settings.action.open_install")}
                busy={busy.has("open_install")}
                onClick={() => void run("open_install", openInstallFolder)}
              />
              <ActionRow
                icon={RotateCcw}
                label={t("settings.action.reset_state")}
                busy={busy.has("reset")}
                disabled={gameBusy}
                onClick={() => setConfirmation("reset")}
              />
              <ActionRow
                icon={Trash2}
                label={t("settings.action.uninstall")}
                busy={busy.has("uninstall")}
                disabled={gameBusy}
                danger
                onClick={() => setConfirmation("uninstall")}
              />
            </SettingsSection>

            <SettingsSection title={t("settings.section.diagnostics")}>
              <ActionRow
                icon={FileSearch}
                label={t("settings.action.verify_install")}
                busyLabel={t("settings.verify.checking")}
                busy={busy.has("verify")}
                onClick={() => void actions.verifyFiles()}
              />
              {actions.verify && !busy.has("verify") && (
                <VerifyResultLine tone={actions.verify.tone} message={actions.verify.message} />
              )}
              <ActionRow
                icon={ScrollText}
                label={t("settings.action.open_logs")}
                busy={busy.has("open_logs")}
                onClick={() => void run("open_logs", openLogsFolder)}
              />
            </SettingsSection>

            {devModeAvailable && (
              <SettingsSection title={t("settings.section.advanced")}>
                <DevModeRow
                  unlocked={devModeUnlocked}
                  busy={busy.has("lock_dev")}
                  held={gameBusy}
                  onUnlockClick={() => actions.setUnlockOpen(true)}
                  onLockClick={lock}
                  lockLabel={t("settings.dev_mode.lock")}
                  lockedLabel={t("settings.dev_mode.locked")}
                  unlockedLabel={t("settings.dev_mode.unlocked")}
                  actionLabel={t("settings.dev_mode.label")}
                />
                {devModeUnlocked && (
                  <DevChannelSelector
                    current={props.branch}
                    busy={props.branchBusy || gameBusy}
                    onSwitch={props.onSwitchBranch}
                    label={t("settings.branch.label")}
                    testLabel={t("settings.branch.test")}
                    devLabel={t("settings.branch.dev")}
                    testHint={t("settings.branch.hint_test")}
                    devHint={t("settings.branch.hint_dev")}
                  />
                )}
              </SettingsSection>
            )}

            <SettingsSection title={t("settings.section.about")}>
              <InfoRow
                icon={Info}
                label={t("settings.about.launcher")}
                value={`v${about.version}`}
              />
              <InfoRow
                icon={Gamepad2}
                label={t("settings.about.game")}
                value={gameVersion !== null ? `v${gameVersion}` : t("settings.about.not_installed")}
              />
              <InfoRow icon={Monitor} label={t("settings.about.platform")} value={about.platform} />
            </SettingsSection>

            <SettingsSection title={t("settings.section.community")}>
              <ActionRow
                icon={DiscordMark}
                label={t("settings.community.discord")}
                onClick={() => openLink(COMMUNITY_LINKS.discord)}
              />
              <ActionRow
                icon={XMark}
                label={t("settings.community.x")}
                onClick={() => openLink(COMMUNITY_LINKS.x)}
              />
            </SettingsSection>
          </div>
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
