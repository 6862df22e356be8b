import { useCallback, useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import {
  errorText,
  getNotificationSettings,
  notifyAlertsEnabled,
  setCloseToTray,
  setLaunchAtLogin,
  setNotificationsEnabled,
  verifyInstall,
} from "../../../bridge";
import type { NotificationSettings } from "../../../bridge";
import type { ShowToast } from "../../../lib/toast";
import { useLatest } from "../../../lib/useLatest";
import { useMountedRef } from "../../../lib/useMountedRef";
import { verifyLine } from "./drawerText";
import type { VerifyTone } from "./drawerText";

export type DrawerActionName =
  | "logout"
  | "test_notif"
  | "open_install"
  | "reset"
  | "uninstall"
  | "verify"
  | "open_logs"
  | "lock_dev";

export type Confirmation = "reset" | "uninstall";

export type NotificationToggle = "notifications_enabled" | "launch_at_login" | "close_to_tray";

const TOGGLE_COMMANDS: Record<NotificationToggle, (enabled: boolean) => Promise<null>> = {
  notifications_enabled: setNotificationsEnabled,
  launch_at_login: setLaunchAtLogin,
  close_to_tray: setCloseToTray,
};

/**
 * The drawer's own state: the running actions, the pending confirmation, the last verification,
 * the notification settings and whether the unlock dialog is open. Running actions are a set,
 * so one that ends does not release another that still runs. Closing the drawer forgets the
 * verification and a pending confirmation; answers that arrive after a close apply nothing to
 * what the next opening shows.
 */
export function useDrawerActions(open: boolean, onToast: ShowToast) {
  const { t } = useTranslation();
  const tRef = useLatest(t);
  const toast = useLatest(onToast);
  const mounted = useMountedRef();
  const [busy, setBusy] = useState<ReadonlySet<DrawerActionName>>(new Set());
  const [confirmation, setConfirmation] = useState<Confirmation | null>(null);
  const [verify, setVerify] = useState<{ tone: VerifyTone; message: string } | null>(null);
  const [notifications, setNotifications] = useState<NotificationSettings | null>(null);
  const [unlockOpen, setUnlockOpen] = useState(false);
  // Raised on every opening and closing: answers of an earlier opening are dropped.
  const session = useRef(0);

  const readNotifications = useCallback(
    async (onFailure: "hide" | "keep") => {
      const mine = session.current;
      try {
        const settings = await getNotificationSettings();
        if (mounted.current && session.current === mine) setNotifications(settings ?? null);
      } catch {
        if (mounted.current && session.current === mine && onFailure === "hide") {
          setNotifications(null);
        }
      }
    },
    [mounted],
  );

  useEffect(() => {
    session.current++;
    if (open) {
      void readNotifications("hide");
    } else {
      setVerify(null);
      setConfirmation(null);
      setUnlockOpen(false);
    }
  }, [open, readNotifications]);

  const mark = useCallback((name: DrawerActionName, on: boolean) => {
    setBusy((prev) => {
      const next = new Set(prev);
      if (on) next.add(name);
      else next.delete(name);
      return next;
    });
  }, []);

  /** Runs a drawer action with its row marked busy; a failure goes to the toast bar. */
  const run = useCallback(
    async (name: DrawerActionName, operation: () => Promise<unknown>): Promise<void> => {
      mark(name, true);
      try {
        await operation();
      } catch (err) {
        if (mounted.current) toast.current(errorText(err));
      } finally {
        if (mounted.current) mark(name, false);
      }
    },
    [mark, mounted, toast],
  );

  const verifyFiles = useCallback(async (): Promise<void> => {
    const mine = session.current;
    setVerify(null);
    mark("verify", true);
    let result: { tone: VerifyTone; message: string };
    try {
      const line = verifyLine(await verifyInstall());
      result =
        "text" in line
          ? { tone: line.tone, message: line.text }
          : { tone: line.tone, message: tRef.current(line.key, { count: line.count }) };
    } catch (err) {
      result = { tone: "error", message: errorText(err) };
    }
    if (!mounted.current) return;
    mark("verify", false);
    if (session.current === mine) setVerify(result);
  }, [mark, mounted, tRef]);

  const toggle = useCallback(
    async (key: NotificationToggle, value: boolean): Promise<void> => {
      setNotifications((prev) => (prev ? { ...prev, [key]: value } : prev));
      try {
        await TOGGLE_COMMANDS[key](value);
      } catch (err) {
        if (!mounted.current) return;
        toast.current(errorText(err));
        await readNotifications("keep");
        return;
      }
      if (key === "notifications_enabled" && value) {
        const tr = tRef.current;
        notifyAlertsEnabled(tr("notif_confirm.title"), tr("notif_confirm.body")).catch(() => {});
      }
    },
    [mounted, toast, tRef, readNotifications],
  );

  return {
    busy,
    run,
    confirmation,
    setConfirmation,
    verify,
    verifyFiles,
    notifications,
    toggle,
    unlockOpen,
    setUnlockOpen,
  };
}

export type DrawerActions = ReturnType<typeof useDrawerActions>;
