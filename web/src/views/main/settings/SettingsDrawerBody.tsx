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
import { useTranslation } from "react-i18next";
import {
  openInstallFolder,
  openLogsFolder,
  sendTestNotification,
  shellOpen,
} from "../../../bridge";
import { LanguagePicker } from "../../../components/LanguagePicker";
import { COMMUNITY_LINKS } from "./communityLinks";
import { DiscordMark, XMark } from "./CommunityMarks";
import { DevChannelSelector } from "./DevChannelSelector";
import { DevModeRow } from "./DevModeRow";
import { accountDisplayName } from "./drawerText";
import { LauncherUpdateCard } from "./LauncherUpdateCard";
import { ActionRow, InfoRow, SettingsSection, ToggleRow, VerifyResultLine } from "./rows";
import type { RowIcon } from "./rows";
import type { SettingsDrawerProps } from "./SettingsDrawer";
import type { DrawerActions, NotificationToggle } from "./useDrawerActions";

/** The Notifications section's switches, in order: the setting and its texts' key. */
const NOTIFICATION_ROWS: readonly { key: NotificationToggle; icon: RowIcon; text: string }[] = [
  { key: "notifications_enabled", icon: Bell, text: "enable" },
  { key: "launch_at_login", icon: Power, text: "launch_at_login" },
  { key: "close_to_tray", icon: Minimize2, text: "close_to_tray" },
];

export interface SettingsDrawerBodyProps {
  drawer: SettingsDrawerProps;
  actions: DrawerActions;
  /** The launcher's version and the platform's name. */
  about: { version: string; platform: string };
  /** The installed game's version, or null. */
  gameVersion: string | null;
  /** Locks developer mode (held while the game is busy). */
  onLock: () => void;
}

/**
 * The drawer's sections, a script of its own: drawn from the drawer's first opening on (or once
 * the page is idle), so a page whose drawer stays closed never runs this code.
 */
export function SettingsDrawerBody({
  drawer: props,
  actions,
  about,
  gameVersion,
  onLock: lock,
}: SettingsDrawerBodyProps) {
  const { t } = useTranslation();
  const { gameBusy, devModeAvailable, devModeUnlocked } = props;
  const { busy, run, setConfirmation, notifications, toggle } = actions;
  const devOpen = devModeAvailable && devModeUnlocked;
  const openLink = (url: string) => void shellOpen(url).catch(() => {});

  return (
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
                  sendTestNotification(t("notifications.test_title"), t("notifications.test_body")),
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
        <InfoRow icon={Info} label={t("settings.about.launcher")} value={`v${about.version}`} />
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
  );
}
