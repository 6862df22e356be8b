// The conversations' threads as the page holds them, with their history flags: the newest page
// and the older pages of each peer, and the question whether a message is already held.
import { useCallback, useRef, useState } from "react";
import { chatHistory } from "../../../bridge";
import type { ChatMessage } from "../../../bridge";
import type { AccountScope } from "./accountScope";
import { mergeMessage, mergeOlderPage, oldestConfirmedId, sortMessages } from "./messages";
import type { HeldMessage, Threads } from "./messages";

type Flags = Record<number, boolean>;

function byPeer(list: Threads, peer: number, thread: HeldMessage[]): Threads {
  return { ...list, [peer]: thread };
}

export function useThreads(scope: AccountScope) {
  const [threads, setThreadsState] = useState<Threads>({});
  const [hasMore, setHasMore] = useState<Flags>({});
  const [loadingOlder, setLoadingOlder] = useState<Flags>({});
  const [loadingThread, setLoadingThread] = useState<Flags>({});
  // The threads as they are after every update so far, rendered or not: handlers that run
  // before the next render (a second batch in the same task) see what the first one merged.
  const live = useRef<Threads>({});
  const olderGuard = useRef(new Set<number>());
  const { now, current } = scope;

  const updateThreads = useCallback((change: (prev: Threads) => Threads) => {
    live.current = change(live.current);
    setThreadsState(live.current);
  }, []);

  const updateThread = useCallback(
    (peer: number, change: (thread: readonly HeldMessage[]) => HeldMessage[]) =>
      updateThreads((prev) => byPeer(prev, peer, change(prev[peer] ?? []))),
    [updateThreads],
  );

  const mergeInto = useCallback(
    (peer: number, messages: readonly HeldMessage[]) =>
      updateThread(peer, (thread) => messages.reduce(mergeMessage, [...thread])),
    [updateThread],
  );

  const threadOf = useCallback((peer: number) => live.current[peer] ?? [], []);

  /** The thread of `peer` already holds this server message (the same positive id). */
  const holds = useCallback(
    (peer: number, m: ChatMessage) =>
      m.message_id > 0 && threadOf(peer).some((e) => e.message_id === m.message_id),
    [threadOf],
  );

  /** The newest page of `peer`, merged into what is held; answers the page, or null. */
  const loadNewest = useCallback(
    async (peer: number): Promise<HeldMessage[] | null> => {
      const at = now();
      setLoadingThread((f) => ({ ...f, [peer]: true }));
      try {
        const page = await chatHistory(peer, null);
        if (!current(at)) return null;
        const messages = sortMessages(Array.isArray(page?.messages) ? page.messages : []);
        mergeInto(peer, messages);
        setHasMore((f) => ({ ...f, [peer]: Boolean(page?.has_more) }));
        return messages;
      } catch {
        // The thread stays as it was; nothing is shown.
        return null;
      } finally {
        if (current(at)) setLoadingThread((f) => ({ ...f, [peer]: false }));
      }
    },
    [now, current, mergeInto],
  );

  const loadOlder = useCallback(
    async (peer: number) => {
      const cursor = oldestConfirmedId(threadOf(peer));
      if (cursor === null || olderGuard.current.has(peer)) return;
      const at = now();
      olderGuard.current.add(peer);
      setLoadingOlder((f) => ({ ...f, [peer]: true }));
      try {
        const page = await chatHistory(peer, cursor);
        if (!current(at)) return;
        const messages = sortMessages(Array.isArray(page?.messages) ? page.messages : []);
        updateThread(peer, (thread) => mergeOlderPage(messages, thread));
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
    [now, current, threadOf, updateThread],
  );

  const reset = useCallback(() => {
    live.current = {};
    olderGuard.current.clear();
    setThreadsState({});
    setHasMore({});
    setLoadingOlder({});
    setLoadingThread({});
  }, []);

  return {
    threads,
    hasMore,
    loadingOlder,
    loadingThread,
    threadOf,
    holds,
    mergeInto,
    updateThread,
    loadNewest,
    loadOlder,
    reset,
  };
}

export type ThreadStore = ReturnType<typeof useThreads>;
