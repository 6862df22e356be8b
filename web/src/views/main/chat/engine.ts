// The chat's state engine: the only code that calls the chat commands and listens to the chat
// events. The main view owns one for the life of the page and hands it to the chat panel.
// It is composed of one part per concern: the lists (useChatLists), the threads and their
// history (useThreads), the player's own messages (useDelivery) and what the player reads
// (useReading); this file holds who is signed in, the connection and the event listeners.
import { useCallback, useEffect, useRef, useState } from "react";
import { getPlayerSession, isChatAvailable, subscribe } from "../../../bridge";
import { useLatest } from "../../../lib/useLatest";
import { useAccountScope } from "./accountScope";
import { useChatLists } from "./useChatLists";
import { useDelivery } from "./useDelivery";
import type { ChatAccount } from "./useDelivery";
import { useReading } from "./useReading";
import type { ReadingCallbacks } from "./useReading";
import { useThreads } from "./useThreads";

/** How often the friends list (who is in game) is asked for while chat is available. */
export const FRIENDS_REFRESH_MS = 30_000;

export interface ChatEngineOptions extends ReadingCallbacks {
  /** Who is signed in (a change restarts the engine); null when nobody is. */
  accountKey: string | number | null;
}

/** The connection state as the "chat-state" events tell it. */
function useConnection() {
  const [connected, setConnected] = useState(false);
  const [needsRelogin, setNeedsRelogin] = useState(false);
  const onState = useCallback((payload: { connected?: unknown; reason?: unknown } | null) => {
    const ok = payload?.connected === true;
    setConnected(ok);
    setNeedsRelogin(!ok && payload?.reason === "relogin_required");
  }, []);
  const reset = useCallback(() => {
    setConnected(false);
    setNeedsRelogin(false);
  }, []);
  return { connected, needsRelogin, onState, reset };
}

export function useChatEngine(enabled: boolean, options: ChatEngineOptions) {
  const scope = useAccountScope();
  const [available, setAvailable] = useState(false);
  const [me, setMe] = useState<number | null>(null);
  // Who is signed in, for handlers registered once.
  const account = useRef<ChatAccount>({ me: null, branch: "prod" });
  const callbacks = useLatest<ReadingCallbacks>(options);
  // Raised by every start: a start whose inputs changed meanwhile stops at its next answer.
  const startRun = useRef(0);

  const connection = useConnection();
  const lists = useChatLists(scope);
  const store = useThreads(scope);
  const { refreshConversations, refreshSocial } = lists;
  const reading = useReading(account, store, callbacks, refreshConversations);
  const onSent = useCallback(() => void refreshConversations(), [refreshConversations]);
  const delivery = useDelivery(scope, account, store, onSent);

  const { end } = scope;
  const { reset: resetConnection } = connection;
  const { reset: resetLists } = lists;
  const { reset: resetThreads } = store;
  const { reset: resetReading } = reading;
  const clearAccountState = useCallback(() => {
    end();
    account.current = { me: null, branch: "prod" };
    setAvailable(false);
    setMe(null);
    resetConnection();
    resetLists();
    resetThreads();
    resetReading();
  }, [end, resetConnection, resetLists, resetThreads, resetReading]);

  // Start, and again whenever the account or the eligibility changes.
  const { accountKey } = options;
  const { mounted } = scope;
  useEffect(() => {
    const run = ++startRun.current;
    const stale = () => run !== startRun.current || !mounted.current;
    if (!enabled) {
      clearAccountState();
      return;
    }
    void (async () => {
      const ok = await isChatAvailable().then(
        (v) => v === true,
        () => false,
      );
      if (stale()) return;
      setAvailable(ok);
      if (!ok) return;
      const session = await getPlayerSession().catch(() => null);
      if (stale()) return;
      if (!session) {
        clearAccountState();
        return;
      }
      account.current = { me: session.player_id, branch: session.branch || "prod" };
      setMe(session.player_id);
      await refreshConversations();
      if (stale()) return;
      await refreshSocial();
    })();
  }, [enabled, accountKey, mounted, clearAccountState, refreshConversations, refreshSocial]);

  // While available: the connection state, incoming messages, the friends timer and the
  // acknowledgement when the window comes back into focus.
  const { onState } = connection;
  const { onIncoming, onFocus } = reading;
  useEffect(() => {
    if (!available) return;
    const offState = subscribe("chat-state", (e) => onState(e.payload));
    const offIncoming = subscribe("chat-incoming", (e) => onIncoming(e.payload));
    const timer = window.setInterval(() => void refreshSocial(), FRIENDS_REFRESH_MS);
    window.addEventListener("focus", onFocus);
    return () => {
      offState();
      offIncoming();
      window.clearInterval(timer);
      window.removeEventListener("focus", onFocus);
    };
  }, [available, enabled, accountKey, onState, onIncoming, onFocus, refreshSocial]);

  return {
    available,
    connected: connection.connected,
    needsRelogin: connection.needsRelogin,
    me,
    conversations: lists.conversations,
    friends: lists.friends,
    threads: store.threads,
    hasMore: store.hasMore,
    loadingOlder: store.loadingOlder,
    loadingThread: store.loadingThread,
    activePeer: reading.activePeer,
    totalUnread: lists.totalUnread,
    openConversation: reading.openConversation,
    setActivePeer: reading.setActivePeer,
    send: delivery.send,
    retry: delivery.retry,
    loadOlder: store.loadOlder,
    refreshConversations,
    refreshSocial,
    clearAccountState,
  };
}

export type ChatEngine = ReturnType<typeof useChatEngine>;
