import { useCallback, useEffect, useRef, useState } from "react";
import {
  notifyChatMessage,
  playerLogout,
  setUnreadBadge,
  subscribe,
  takePendingChatPeer,
  trackLauncherEvent,
} from "../../../bridge";
import type { AccountSummary, Branch } from "../../../bridge";
import { useLatest } from "../../../lib/useLatest";
import { useChatEngine } from "./engine";

/** How long the header's chat button pulses after a message the player has not seen. */
export const CHAT_ATTENTION_MS = 2_500;

/** Chat is offered on Live, and on the test branches only while developer mode is open. */
export function chatEligible(branch: Branch, devAvailable: boolean, devUnlocked: boolean): boolean {
  if (branch === "prod") return true;
  return (branch === "test" || branch === "dev") && devAvailable && devUnlocked;
}

/** What the chat needs of the accounts: who is signed in and the way to sign in. */
export interface ChatAccounts {
  current: AccountSummary | null;
  openLogin: () => void;
  /** The page's account change after a sign-out (reload of accounts, feed and news). */
  reloadAfterChange?: () => Promise<void>;
}

/**
 * The chat as the main page sees it: whether it is offered, the engine, the panel's open state,
 * the header button's pulse, the pending conversation of a clicked chat toast and the taskbar
 * badge from the unread total.
 */
export function useChat(
  access: { branch: Branch; devModeAvailable: boolean; devModeUnlocked: boolean },
  accounts: ChatAccounts,
) {
  const eligible = chatEligible(access.branch, access.devModeAvailable, access.devModeUnlocked);
  const session = accounts.current;
  const signedIn = session !== null;
  const [open, setOpen] = useState(false);
  const [pulse, setPulse] = useState(false);
  const openRef = useLatest(open);
  const pulseTimer = useRef<number | undefined>(undefined);

  const clearPulse = useCallback(() => {
    window.clearTimeout(pulseTimer.current);
    setPulse(false);
  }, []);

  const activePeerRef = useRef<number | null>(null);
  const isConversationVisible = useCallback(
    (peer: number) => openRef.current && document.hasFocus() && activePeerRef.current === peer,
    [openRef],
  );
  const onIncoming = useCallback(
    ({ peerId }: { peerId: number }) => {
      if (isConversationVisible(peerId)) return;
      notifyChatMessage(peerId).catch(() => {});
      window.clearTimeout(pulseTimer.current);
      setPulse(true);
      pulseTimer.current = window.setTimeout(() => setPulse(false), CHAT_ATTENTION_MS);
    },
    [isConversationVisible],
  );
  useEffect(() => () => window.clearTimeout(pulseTimer.current), []);

  // The branch is part of who is signed in: the same player id on another branch is another
  // account, whose chat starts afresh.
  const accountKey = session ? `${session.branch}:${session.player_id}` : null;
  const engine = useChatEngine(signedIn && eligible, {
    onIncoming,
    isConversationVisible,
    accountKey,
  });
  activePeerRef.current = engine.activePeer;

  const openPanel = useCallback(() => {
    setOpen(true);
    clearPulse();
    trackLauncherEvent("chat_open").catch(() => {});
  }, [clearPulse]);

  const { setActivePeer, openConversation, clearAccountState } = engine;
  const closePanel = useCallback(() => {
    setActivePeer(null);
    setOpen(false);
  }, [setActivePeer]);

  // The conversation of a clicked chat toast, once chat can be used.
  const canOpen = useLatest(signedIn && eligible && engine.available);
  const openPendingChat = useCallback(async () => {
    if (!canOpen.current) return;
    const peer = await takePendingChatPeer().catch(() => null);
    if (typeof peer !== "number" || peer < 1) return;
    openPanel();
    void openConversation(peer);
  }, [canOpen, openPanel, openConversation]);

  const playerId = session?.player_id ?? null;
  useEffect(() => {
    void openPendingChat();
  }, [engine.available, playerId, openPendingChat]);

  const pendingRef = useLatest(openPendingChat);
  useEffect(() => {
    const off = subscribe("chat-notification-open", () => void pendingRef.current());
    const onFocus = () => void pendingRef.current();
    window.addEventListener("focus", onFocus);
    return () => {
      off();
      window.removeEventListener("focus", onFocus);
    };
  }, [pendingRef]);

  // The taskbar badge follows the unread total, from the page's start on.
  useEffect(() => {
    setUnreadBadge(engine.totalUnread).catch(() => {});
  }, [engine.totalUnread]);

  // Another account (signed in, out, switched, removed, or another branch): nothing of the
  // previous one stays on screen or on the badge.
  const identity = `${eligible}|${accountKey ?? ""}`;
  const lastIdentity = useRef(identity);
  useEffect(() => {
    if (lastIdentity.current === identity) return;
    lastIdentity.current = identity;
    clearAccountState();
    setOpen(false);
    clearPulse();
    setUnreadBadge(0).catch(() => {});
  }, [identity, clearAccountState, clearPulse]);

  // Sign in again: the stale account goes, the page takes the account that is left, and the
  // sign-in dialog opens. A failed sign-out ends it here.
  const { openLogin, reloadAfterChange } = accounts;
  const relogin = useCallback(async () => {
    try {
      await playerLogout();
    } catch {
      return;
    }
    await reloadAfterChange?.().catch(() => {});
    openLogin();
  }, [openLogin, reloadAfterChange]);

  return {
    available: eligible,
    engine,
    open,
    pulse,
    openPanel,
    closePanel,
    relogin,
    openLogin,
  };
}

export type Chat = ReturnType<typeof useChat>;
