import { useCallback, useEffect, useRef, useState } from "react";
import {
  notifyChatMessage,
  setUnreadBadge,
  subscribe,
  takePendingChatPeer,
  trackLauncherEvent,
} from "../../../bridge";
import type { AccountSummary, Branch } from "../../../bridge";
import { dismissLayers } from "../../../lib/useLayer";
import { useLatest } from "../../../lib/useLatest";
import { useChatEngine } from "./engine";

/** The chat panel's name in the layer stack. */
export const CHAT_LAYER = "chat";

/** How long the header's chat button pulses after a message the player has not seen. */
export const CHAT_ATTENTION_MS = 2_500;

/** Chat is offered on Live, and on the test branches only while developer mode is open. */
export function chatEligible(branch: Branch, devAvailable: boolean, devUnlocked: boolean): boolean {
  if (branch === "prod") return true;
  return (branch === "test" || branch === "dev") && devAvailable && devUnlocked;
}

/** What the chat needs of the accounts: who is signed in and the ways to sign in. */
export interface ChatAccounts {
  current: AccountSummary | null;
  /** Opens the sign-in dialog. */
  openLogin: () => void;
  /** Signs the stale account out, runs the account change and opens the sign-in dialog. */
  relogin: () => Promise<void>;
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

  // The branch is part of who is signed in (the same player id on another branch is another
  // account), and every account change counts: the chat it cleared starts again even when the
  // same account stays signed in (a change of developer mode on Live).
  const [changes, setChanges] = useState(0);
  const accountKey = session ? `${changes}|${session.branch}:${session.player_id}` : null;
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
    // The conversation comes to the top: whatever is open above the panel closes first.
    dismissLayers(CHAT_LAYER);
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
  // previous one stays on screen. The account change itself puts the badge to 0.
  const accountReset = useCallback(() => {
    clearAccountState();
    setOpen(false);
    clearPulse();
    setChanges((n) => n + 1);
  }, [clearAccountState, clearPulse]);

  return {
    available: eligible,
    engine,
    open,
    pulse,
    openPanel,
    closePanel,
    accountReset,
    relogin: accounts.relogin,
    openLogin: accounts.openLogin,
  };
}

export type Chat = ReturnType<typeof useChat>;
