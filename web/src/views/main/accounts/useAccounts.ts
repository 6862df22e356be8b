import { useCallback, useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import {
  earlyOutcome,
  errorText,
  fetchNews,
  getNotificationSettings,
  getPlayerSession,
  listPlayerAccounts,
  notifyAlertsEnabled,
  playerLogout,
  refreshPlayerProfiles,
  refreshPushFeed,
  removePlayerAccount,
  setNotificationsEnabled,
  setUnreadBadge,
  switchPlayerAccount,
  trackLauncherEvent,
} from "../../../bridge";
import type {
  AccountListEntry,
  AccountSummary,
  Branch,
  NewsItem,
  NotificationSettings,
  PushFeedItem,
} from "../../../bridge";
import type { ShowToast } from "../../../lib/toast";
import { useLatest } from "../../../lib/useLatest";
import { useMountedRef } from "../../../lib/useMountedRef";
import { displayName } from "./displayName";

/** Accounts (sign-in, saved accounts) are offered on every branch but Public Test. */
export function accountsAvailable(branch: Branch): boolean {
  return branch !== "public_test";
}

/** What an account change reloads of the push feed (the feed hook of the bell). */
export interface AccountFeed {
  /** Empties the feed, sets the read mark to 0 and voids the feed's loads under way. */
  reset(): void;
  /** The new account's feed, and its read mark when the settings came. */
  apply(items: readonly PushFeedItem[], settings: NotificationSettings | null): void;
}

export interface AccountsOptions {
  /** The front end's current branch. */
  branch: Branch;
  /** The interface language, for the feed and the news of the new account. */
  lang: string;
  showToast: ShowToast;
  feed: AccountFeed;
  /** The news list takes the account change's news answer. */
  applyNews: (items: NewsItem[]) => void;
  /** Clears what belongs to the previous account elsewhere on the page (the chat). */
  onAccountReset: () => void;
}

function listOf(answer: unknown): AccountListEntry[] {
  return Array.isArray(answer) ? (answer as AccountListEntry[]) : [];
}

function summaryOf(entry: AccountListEntry): AccountSummary {
  const { player_id, nickname, branch, expires_at } = entry;
  return { player_id, nickname, branch, expires_at };
}

/**
 * What the page's first-frame reads of the session and the saved accounts tell, when both have
 * ended: the account and the list when both answered, nobody when either failed (as the
 * initial load then leaves it); null while either is still to come.
 */
function earlyAccounts(): { current: AccountSummary | null; saved: AccountListEntry[] } | null {
  const session = earlyOutcome("get_player_session");
  const list = earlyOutcome("list_player_accounts");
  if (!session || !list) return null;
  if (!session.ok || !list.ok) return { current: null, saved: [] };
  return { current: (session.value as AccountSummary | null) ?? null, saved: listOf(list.value) };
}

/**
 * The player's accounts as the page knows them: the signed-in one, the saved ones of the
 * branch, whether accounts are offered there, the login dialog's open state, and the account
 * change that reloads what hangs on the account. The account generation orders the changes:
 * every load notes it when it starts and applies nothing once a newer change has begun, so a
 * quick sign-out after a sign-in cannot bring back the first account's list or feed. Until the
 * initial load has ended (or the first-frame reads have), who is signed in is not known:
 * `known` is false and the header shows an empty slot rather than offering to sign in.
 */
export function useAccounts(options: AccountsOptions) {
  const { branch } = options;
  const { t } = useTranslation();
  const mounted = useMountedRef();
  const opts = useLatest(options);
  const available = accountsAvailable(branch);
  const availableRef = useLatest(available);
  const [early] = useState(earlyAccounts);
  const [current, setCurrentState] = useState<AccountSummary | null>(early?.current ?? null);
  const [saved, setSaved] = useState<AccountListEntry[]>(early?.saved ?? []);
  const [known, setKnown] = useState(early !== null);
  const [loginOpen, setLoginOpen] = useState(false);
  const currentRef = useRef<AccountSummary | null>(current);
  const generation = useRef(0);

  const setCurrent = useCallback((next: AccountSummary | null) => {
    currentRef.current = next;
    setCurrentState(next);
    setKnown(true);
  }, []);

  /** A load's answer applies while the view is mounted and no newer change has begun. */
  const guard = useCallback(() => {
    const mine = generation.current;
    return () => mounted.current && generation.current === mine;
  }, [mounted]);

  /** The refreshed nicknames; the entry marked active becomes the current account. */
  const refreshProfiles = useCallback(
    async (current: () => boolean) => {
      try {
        const list = listOf(await refreshPlayerProfiles());
        if (!current()) return;
        setSaved(list);
        const active = list.find((entry) => entry.active);
        if (active) setCurrent(summaryOf(active));
      } catch {
        // The names stay as they were.
      }
    },
    [setCurrent],
  );

  /** What belongs to the previous account goes at once: the chat, the feed and the badge. */
  const resetForAccount = useCallback(() => {
    generation.current++;
    opts.current.onAccountReset();
    opts.current.feed.reset();
    setUnreadBadge(0).catch(() => {});
  }, [opts]);

  /** Once when the main view mounts: the signed-in account and the saved ones. */
  const initialLoad = useCallback(async () => {
    const current = guard();
    let session: AccountSummary | null;
    let list: AccountListEntry[];
    try {
      [session, list] = await Promise.all([getPlayerSession(), listPlayerAccounts()]);
    } catch {
      // Nobody, as far as the page can tell: the header offers to sign in.
      if (current()) setKnown(true);
      return;
    }
    if (!current()) return;
    setCurrent(session ?? null);
    setSaved(listOf(list));
    await refreshProfiles(current);
  }, [guard, refreshProfiles, setCurrent]);

  /**
   * The account change: the previous account's state goes, the new account becomes current, and
   * its accounts, read mark, feed and news are loaded together (a failure counting as empty),
   * then its nicknames. It never fails.
   */
  const accountChange = useCallback(
    async (next: AccountSummary | null) => {
      resetForAccount();
      const current = guard();
      setCurrent(next);
      const lang = opts.current.lang;
      const [list, settings, feed, news] = await Promise.all([
        listPlayerAccounts().then(listOf, () => []),
        getNotificationSettings().then(
          (s) => s ?? null,
          () => null,
        ),
        refreshPushFeed(lang).then(
          (items) => (Array.isArray(items) ? items : []),
          () => [],
        ),
        fetchNews(lang).then(
          (items) => (Array.isArray(items) ? items : null),
          () => null,
        ),
      ]);
      if (!current()) return;
      setSaved(list);
      opts.current.feed.apply(feed, settings);
      if (news) opts.current.applyNews(news);
      await refreshProfiles(current);
    },
    [guard, opts, refreshProfiles, resetForAccount, setCurrent],
  );

  /** The branch became Public Test: no accounts there, nothing of the previous one stays. */
  const publicTestReset = useCallback(() => {
    resetForAccount();
    setCurrent(null);
    setSaved([]);
    setLoginOpen(false);
  }, [resetForAccount, setCurrent]);

  /**
   * After a change of branch or developer mode: the Public Test reset there, elsewhere the
   * account change with the branch's signed-in account. `forBranch` is the branch just read,
   * when the caller has it; otherwise the page's current one.
   */
  const reloadAfterChange = useCallback(
    async (forBranch?: Branch) => {
      const target = forBranch ?? opts.current.branch;
      if (!accountsAvailable(target)) {
        publicTestReset();
        return;
      }
      const session = await getPlayerSession().then(
        (s) => s ?? null,
        () => null,
      );
      await accountChange(session);
    },
    [accountChange, opts, publicTestReset],
  );

  const openLogin = useCallback(() => {
    // The dialog exists only where accounts are offered.
    if (availableRef.current) setLoginOpen(true);
  }, [availableRef]);
  const closeLogin = useCallback(() => setLoginOpen(false), []);

  // A switch to Public Test unmounts the dialog; it must not come back open on the way back.
  useEffect(() => {
    if (!available) setLoginOpen(false);
  }, [available]);

  /** The sign-in succeeded: the new account's change, then the confirmation in the toast bar. */
  const onLoggedIn = useCallback(
    (account: AccountSummary) => {
      setLoginOpen(false);
      void accountChange(account);
      // The confirmation belongs to this sign-in: a change that came after it drops it.
      const current = guard();
      trackLauncherEvent("sign_in").catch(() => {});
      const name = displayName(account);
      const { showToast } = opts.current;
      getNotificationSettings().then(
        (settings) => {
          if (!current()) return;
          if (settings?.notifications_enabled !== false) {
            showToast(t("login.success", { name }));
            return;
          }
          showToast(t("login.success_alerts_off", { name }), {
            label: t("toast.enable_alerts"),
            onClick: () => {
              setNotificationsEnabled(true).then(
                () => {
                  if (mounted.current) opts.current.showToast(t("toast.alerts_enabled"));
                  notifyAlertsEnabled(t("notif_confirm.title"), t("notif_confirm.body")).catch(
                    () => {},
                  );
                },
                () => {},
              );
            },
          });
        },
        () => {
          if (current()) showToast(t("login.success", { name }));
        },
      );
    },
    [accountChange, guard, mounted, opts, t],
  );

  /** Signs the branch's active account out; rejects with the failure (the drawer shows it). */
  const signOut = useCallback(async () => {
    const next = await playerLogout();
    await accountChange(next ?? null);
  }, [accountChange]);

  /** Signs out and opens the login dialog (the chat's "Sign in again"); a failure stops it silently. */
  const relogin = useCallback(async () => {
    let next: AccountSummary | null;
    try {
      next = (await playerLogout()) ?? null;
    } catch {
      return;
    }
    void accountChange(next);
    openLogin();
  }, [accountChange, openLogin]);

  const switchAccount = useCallback(
    async (playerId: number) => {
      try {
        const next = await switchPlayerAccount(playerId);
        await accountChange(next ?? null);
      } catch (err) {
        if (mounted.current) opts.current.showToast(errorText(err));
      }
    },
    [accountChange, mounted, opts],
  );

  const removeAccount = useCallback(
    async (playerId: number) => {
      let next: AccountSummary | null;
      try {
        next = (await removePlayerAccount(playerId)) ?? null;
      } catch (err) {
        if (mounted.current) opts.current.showToast(errorText(err));
        return;
      }
      await accountChange(next);
    },
    [accountChange, mounted, opts],
  );

  /** The current account's player id to the clipboard; a refusal shows nothing. */
  const copyId = useCallback(async () => {
    const account = currentRef.current;
    if (!account) return;
    try {
      await navigator.clipboard.writeText(String(account.player_id));
    } catch {
      return;
    }
    if (mounted.current) opts.current.showToast(t("header.id_copied"));
  }, [mounted, opts, t]);

  return {
    available,
    branch,
    current,
    known,
    saved,
    loginOpen,
    openLogin,
    closeLogin,
    onLoggedIn,
    initialLoad,
    accountChange,
    reloadAfterChange,
    publicTestReset,
    signOut,
    relogin,
    switchAccount,
    removeAccount,
    copyId,
  };
}

export type Accounts = ReturnType<typeof useAccounts>;
