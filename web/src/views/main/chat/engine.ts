// The chat's state engine: the only code that calls the chat commands and listens to the chat
// events. The main view owns one for the life of the page and hands it to the chat panel.
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import {
  chatAck,
  chatConversations,
  chatHistory,
  chatSend,
  chatSocial,
  getPlayerSession,
  isChatAvailable,
  subscribe,
} from "../../../bridge";
import type { ChatMessage, Conversation, FriendSummary } from "../../../bridge";
import { useLatest } from "../../../lib/useLatest";
import { useMountedRef } from "../../../lib/useMountedRef";
import {
  greatestConfirmedId,
  isConfirmed,
  markUnconfirmed,
  mergeMessage,
  mergeOlderPage,
  oldestConfirmedId,
  peerOf,
  sortMessages,
} from "./messages";
import type { HeldMessage, Threads } from "./messages";
import { isSendableText, makeClientId } from "./text";

/** How often the friends list (who is in game) is asked for while chat is available. */
export const FRIENDS_REFRESH_MS = 30_000;

export interface ChatEngineOptions {
  /** A batch brought a message from another player; the last such sender. */
  onIncoming: (incoming: { peerId: number }) => void;
  /** The player is looking at that conversation right now. */
  isConversationVisible: (peerId: number) => boolean;
  /** Who is signed in (a change restarts the engine); null when nobody is. */
  accountKey: string | number | null;
}

type Flags = Record<number, boolean>;

function byPeer(list: Threads, peer: number, thread: HeldMessage[]): Threads {
  return { ...list, [peer]: thread };
}

export function useChatEngine(enabled: boolean, options: ChatEngineOptions) {
  const mounted = useMountedRef();
  const [available, setAvailable] = useState(false);
  const [connected, setConnected] = useState(false);
  const [needsRelogin, setNeedsRelogin] = useState(false);
  const [me, setMe] = useState<number | null>(null);
  const [conversations, setConversations] = useState<Conversation[]>([]);
  const [friends, setFriends] = useState<FriendSummary[]>([]);
  const [threads, setThreads] = useState<Threads>({});
  const [hasMore, setHasMore] = useState<Flags>({});
  const [loadingOlder, setLoadingOlder] = useState<Flags>({});
  const [loadingThread, setLoadingThread] = useState<Flags>({});
  const [activePeer, setActivePeerState] = useState<number | null>(null);

  // What event handlers registered once must see as it is now.
  const meRef = useRef<number | null>(null);
  const branchRef = useRef("prod");
  const activePeerRef = useRef<number | null>(null);
  const threadsRef = useLatest(threads);
  const optionsRef = useLatest(options);
  const olderGuard = useRef(new Set<number>());
  // Raised when the account's state is cleared: answers that were asked for before apply
  // nothing, so a signed-out page never shows the last account's chat.
  const epoch = useRef(0);
  // Raised by every start: a start whose inputs changed meanwhile stops at its next answer.
  const startRun = useRef(0);

  /** The page is mounted and the account's state has not been cleared since `at`. */
  const current = useCallback((at: number) => mounted.current && epoch.current === at, [mounted]);

  const clearAccountState = useCallback(() => {
    epoch.current++;
    meRef.current = null;
    branchRef.current = "prod";
    activePeerRef.current = null;
    olderGuard.current.clear();
    setAvailable(false);
    setConnected(false);
    setNeedsRelogin(false);
    setMe(null);
    setConversations([]);
    setFriends([]);
    setThreads({});
    setHasMore({});
    setLoadingOlder({});
    setLoadingThread({});
    setActivePeerState(null);
  }, []);

  const refreshConversations = useCallback(async () => {
    const at = epoch.current;
    try {
      const page = await chatConversations();
      if (current(at))
        setConversations(Array.isArray(page?.conversations) ? page.conversations : []);
    } catch {
      // The previous list stays.
    }
  }, [current]);

  const refreshSocial = useCallback(async () => {
    const at = epoch.current;
    try {
      const snapshot = await chatSocial();
      if (current(at)) setFriends(Array.isArray(snapshot?.friends) ? snapshot.friends : []);
    } catch {
      // The previous list stays.
    }
  }, [current]);

  const mergeInto = useCallback((peer: number, messages: readonly HeldMessage[]) => {
    setThreads((prev) => byPeer(prev, peer, messages.reduce(mergeMessage, prev[peer] ?? [])));
  }, []);

  /** Tells the backend the conversation is read up to the newest confirmed message of `set`. */
  const acknowledge = useCallback(
    async (peer: number, set: readonly ChatMessage[]) => {
      const upTo = greatestConfirmedId(set);
      if (upTo === null) return;
      try {
        await chatAck(peer, upTo);
      } catch {
        return;
      }
      await refreshConversations();
    },
    [refreshConversations],
  );

  // Start, and again whenever the account or the eligibility changes.
  const { accountKey } = options;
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
      meRef.current = session.player_id;
      branchRef.current = session.branch || "prod";
      setMe(session.player_id);
      await refreshConversations();
      if (stale()) return;
      await refreshSocial();
    })();
  }, [enabled, accountKey, mounted, clearAccountState, refreshConversations, refreshSocial]);

  const onIncoming = useCallback(
    (batch: ChatMessage[]) => {
      const mine = meRef.current;
      if (mine === null || !Array.isArray(batch) || batch.length === 0) return;
      setThreads((prev) => {
        let next = prev;
        for (const m of batch) {
          const peer = peerOf(m, mine);
          next = byPeer(next, peer, mergeMessage(next[peer] ?? [], m));
        }
        return next;
      });
      void refreshConversations();
      const fromOthers = batch.filter((m) => m.sender_id !== mine);
      if (fromOthers.length > 0) {
        optionsRef.current.onIncoming({ peerId: fromOthers[fromOthers.length - 1].sender_id });
      }
      const active = activePeerRef.current;
      if (active !== null && optionsRef.current.isConversationVisible(active)) {
        void acknowledge(
          active,
          batch.filter((m) => peerOf(m, mine) === active),
        );
      }
    },
    [acknowledge, optionsRef, refreshConversations],
  );

  const onFocus = useCallback(() => {
    const active = activePeerRef.current;
    if (active === null || meRef.current === null) return;
    if (!optionsRef.current.isConversationVisible(active)) return;
    void acknowledge(active, threadsRef.current[active] ?? []);
  }, [acknowledge, optionsRef, threadsRef]);

  // While available: the connection state, incoming messages, the friends timer and the
  // acknowledgement when the window comes back into focus.
  useEffect(() => {
    if (!available) return;
    const offState = subscribe("chat-state", (e) => {
      const ok = e.payload?.connected === true;
      setConnected(ok);
      setNeedsRelogin(!ok && e.payload?.reason === "relogin_required");
    });
    const offIncoming = subscribe("chat-incoming", (e) => onIncoming(e.payload));
    const timer = window.setInterval(() => void refreshSocial(), FRIENDS_REFRESH_MS);
    window.addEventListener("focus", onFocus);
    return () => {
      offState();
      offIncoming();
      window.clearInterval(timer);
      window.removeEventListener("focus", onFocus);
    };
  }, [available, enabled, accountKey, onIncoming, onFocus, refreshSocial]);

  const setActivePeer = useCallback((peer: number | null) => {
    activePeerRef.current = peer;
    setActivePeerState(peer);
  }, []);

  const openConversation = useCallback(
    async (peer: number) => {
      const at = epoch.current;
      setActivePeer(peer);
      setLoadingThread((f) => ({ ...f, [peer]: true }));
      try {
        const page = await chatHistory(peer, null);
        if (!current(at)) return;
        const messages = sortMessages(Array.isArray(page?.messages) ? page.messages : []);
        mergeInto(peer, messages);
        setHasMore((f) => ({ ...f, [peer]: Boolean(page?.has_more) }));
        const upTo = greatestConfirmedId(messages);
        if (upTo !== null) {
          try {
            await chatAck(peer, upTo);
          } catch {
            // Still refreshed below: the counts may have moved anyway.
          }
          await refreshConversations();
        }
      } catch {
        // The thread stays as it was; nothing is shown.
      } finally {
        if (current(at)) setLoadingThread((f) => ({ ...f, [peer]: false }));
      }
    },
    [current, mergeInto, refreshConversations, setActivePeer],
  );

  const loadOlder = useCallback(
    async (peer: number) => {
      const cursor = oldestConfirmedId(threadsRef.current[peer] ?? []);
      if (cursor === null || olderGuard.current.has(peer)) return;
      const at = epoch.current;
      olderGuard.current.add(peer);
      setLoadingOlder((f) => ({ ...f, [peer]: true }));
      try {
        const page = await chatHistory(peer, cursor);
        if (!current(at)) return;
        const messages = sortMessages(Array.isArray(page?.messages) ? page.messages : []);
        setThreads((prev) => byPeer(prev, peer, mergeOlderPage(messages, prev[peer] ?? [])));
        setHasMore((f) => ({ ...f, [peer]: Boolean(page?.has_more) }));
      } catch {
        // The thread and its has-more flag stay.
      } finally {
        if (current(at)) {
          olderGuard.current.delete(peer);
          setLoadingOlder((f) => ({ ...f, [peer]: false }));
        }
      }
    },
    [current, threadsRef],
  );

  const deliver = useCallback(
    async (peer: number, text: string, clientId: string) => {
      const at = epoch.current;
      const mine = meRef.current;
      try {
        const ack = await chatSend(peer, text, clientId);
        if (!current(at)) return;
        const sent: HeldMessage = {
          message_id: ack.message_id,
          client_id: ack.client_id,
          branch: ack.branch,
          sender_id: ack.sender_id,
          recipient_id: ack.recipient_id,
          created_at: ack.created_at,
          text,
          status: "sent",
        };
        mergeInto(peer, [sent]);
        void refreshConversations();
      } catch {
        if (!current(at) || mine === null) return;
        setThreads((prev) =>
          byPeer(prev, peer, markUnconfirmed(prev[peer] ?? [], mine, clientId, "failed")),
        );
      }
    },
    [current, mergeInto, refreshConversations],
  );

  const send = useCallback(
    (peer: number, text: string) => {
      const mine = meRef.current;
      const trimmed = text.trim();
      if (mine === null || !isSendableText(trimmed)) return;
      const clientId = makeClientId();
      const now = Date.now();
      mergeInto(peer, [
        {
          message_id: -now,
          client_id: clientId,
          branch: branchRef.current,
          sender_id: mine,
          recipient_id: peer,
          text: trimmed,
          created_at: new Date(now).toISOString(),
          status: "pending",
        },
      ]);
      void deliver(peer, trimmed, clientId);
    },
    [deliver, mergeInto],
  );

  const retry = useCallback(
    (peer: number, clientId: string) => {
      const mine = meRef.current;
      const held = (threadsRef.current[peer] ?? []).find(
        (m) => m.sender_id === mine && m.client_id === clientId,
      );
      // A copy the server has confirmed is delivered: there is nothing to send again.
      if (mine === null || !held || isConfirmed(held)) return;
      setThreads((prev) =>
        byPeer(prev, peer, markUnconfirmed(prev[peer] ?? [], mine, clientId, "pending")),
      );
      void deliver(peer, held.text, clientId);
    },
    [deliver, threadsRef],
  );

  const totalUnread = useMemo(
    () => conversations.reduce((sum, c) => sum + (Number(c.unread_count) || 0), 0),
    [conversations],
  );

  return {
    available,
    connected,
    needsRelogin,
    me,
    conversations,
    friends,
    threads,
    hasMore,
    loadingOlder,
    loadingThread,
    activePeer,
    totalUnread,
    openConversation,
    setActivePeer,
    send,
    retry,
    loadOlder,
    refreshConversations,
    refreshSocial,
    clearAccountState,
  };
}

export type ChatEngine = ReturnType<typeof useChatEngine>;
