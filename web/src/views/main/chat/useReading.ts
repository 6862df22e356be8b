// What the player reads: the open conversation, its acknowledgements, and the batches of
// incoming messages with the alert for those whose conversation is not on screen.
import { useCallback, useRef, useState } from "react";
import type { MutableRefObject } from "react";
import { chatAck } from "../../../bridge";
import type { ChatMessage } from "../../../bridge";
import { greatestConfirmedId, peerOf } from "./messages";
import type { ChatAccount } from "./useDelivery";
import type { ThreadStore } from "./useThreads";

export interface ReadingCallbacks {
  /** A batch brought a message from another player; the last such sender. */
  onIncoming: (incoming: { peerId: number }) => void;
  /** The player is looking at that conversation right now. */
  isConversationVisible: (peerId: number) => boolean;
}

export function useReading(
  account: MutableRefObject<ChatAccount>,
  store: ThreadStore,
  callbacks: MutableRefObject<ReadingCallbacks>,
  refreshConversations: () => Promise<void>,
) {
  const [activePeer, setActivePeerState] = useState<number | null>(null);
  const activePeerRef = useRef<number | null>(null);
  const { holds, mergeInto, threadOf, loadNewest } = store;

  const setActivePeer = useCallback((peer: number | null) => {
    activePeerRef.current = peer;
    setActivePeerState(peer);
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

  const openConversation = useCallback(
    async (peer: number) => {
      setActivePeer(peer);
      const page = await loadNewest(peer);
      if (page === null) return;
      const upTo = greatestConfirmedId(page);
      if (upTo === null) return;
      try {
        await chatAck(peer, upTo);
      } catch {
        // Still refreshed below: the counts may have moved anyway.
      }
      await refreshConversations();
    },
    [loadNewest, refreshConversations, setActivePeer],
  );

  const onIncoming = useCallback(
    (batch: unknown) => {
      const mine = account.current.me;
      if (mine === null || !Array.isArray(batch) || batch.length === 0) return;
      // A message delivered again (the back end delivers at least once, and a restarted one
      // may start from an older cursor) is already held: it raises no alert, no refresh and
      // no acknowledgement. A repeat inside one batch counts once.
      const fresh: ChatMessage[] = [];
      const seen = new Set<number>();
      for (const m of batch as ChatMessage[]) {
        if (holds(peerOf(m, mine), m) || seen.has(m.message_id)) continue;
        if (m.message_id > 0) seen.add(m.message_id);
        fresh.push(m);
      }
      if (fresh.length === 0) return;
      for (const m of fresh) mergeInto(peerOf(m, mine), [m]);
      void refreshConversations();
      const fromOthers = fresh.filter((m) => m.sender_id !== mine);
      if (fromOthers.length > 0) {
        callbacks.current.onIncoming({ peerId: fromOthers[fromOthers.length - 1].sender_id });
      }
      const active = activePeerRef.current;
      if (active !== null && callbacks.current.isConversationVisible(active)) {
        void acknowledge(
          active,
          fresh.filter((m) => peerOf(m, mine) === active),
        );
      }
    },
    [account, acknowledge, callbacks, holds, mergeInto, refreshConversations],
  );

  const onFocus = useCallback(() => {
    const active = activePeerRef.current;
    if (active === null || account.current.me === null) return;
    if (!callbacks.current.isConversationVisible(active)) return;
    void acknowledge(active, threadOf(active));
  }, [account, acknowledge, callbacks, threadOf]);

  const reset = useCallback(() => {
    activePeerRef.current = null;
    setActivePeerState(null);
  }, []);

  return { activePeer, setActivePeer, openConversation, onIncoming, onFocus, reset };
}
