import { useCallback, useRef, useState } from "react";
import {
  TIMEOUTS,
  ackPushSeen,
  clearPushNotifications,
  errorText,
  getNotificationSettings,
  refreshPushFeed,
  setActiveLocale,
  subscribe,
  withTimeout,
} from "../../../bridge";
import type { NotificationSettings, PushFeedItem } from "../../../bridge";
import type { ShowToast } from "../../../lib/toast";
import { useLatest } from "../../../lib/useLatest";
import { useMountedRef } from "../../../lib/useMountedRef";
import { canonicalFeed, clearUpTo, markOnOpen, mergeFeed, unreadCount } from "./feed";

function feedOf(answer: unknown): PushFeedItem[] {
  return canonicalFeed(Array.isArray(answer) ? (answer as PushFeedItem[]) : []);
}

function markOf(settings: unknown): number | null {
  const mark = (settings as { last_acked_push_id?: unknown } | null)?.last_acked_push_id;
  return typeof mark === "number" ? mark : null;
}

/**
 * The push feed behind the header's bell: the held items (newest first, at most 50) and the read
 * mark, a copy of the one the back end stores. Every load notes the feed's epoch when it starts
 * and applies nothing once `reset` has run since (an account change), so the feed of an account
 * that was signed out meanwhile never comes back.
 */
export function usePushFeed(lang: string, showToast: ShowToast) {
  const mounted = useMountedRef();
  const langRef = useLatest(lang);
  const [items, setItemsState] = useState<PushFeedItem[]>([]);
  const [readMark, setReadMarkState] = useState(0);
  // Beside the rendered state, for the operations that read it between renders.
  const itemsRef = useRef<PushFeedItem[]>([]);
  const readMarkRef = useRef(0);
  const epoch = useRef(0);
  const languageRun = useRef(0);

  const setItems = useCallback((next: PushFeedItem[]) => {
    itemsRef.current = next;
    setItemsState(next);
  }, []);
  const setReadMark = useCallback((next: number) => {
    readMarkRef.current = next;
    setReadMarkState(next);
  }, []);

  /** A load's answer applies while the view is mounted and no account change came between. */
  const guard = useCallback(() => {
    const mine = epoch.current;
    return () => mounted.current && epoch.current === mine;
  }, [mounted]);

  /** The stored read mark, once at mount; a failure keeps the mark. */
  const loadReadMark = useCallback(async () => {
    const current = guard();
    try {
      const mark = markOf(await getNotificationSettings());
      if (current() && mark !== null) setReadMark(mark);
    } catch {
      // The mark stays as it is.
    }
  }, [guard, setReadMark]);

  /**
   * The feed in the interface language (at mount and on every change of language); an older
   * language's answer, a failure or the time-out changes nothing.
   */
  const loadForLanguage = useCallback(
    async (forLang: string) => {
      const run = ++languageRun.current;
      const current = guard();
      setActiveLocale(forLang).catch(() => {});
      const { ms, text } = TIMEOUTS.refreshPushFeed;
      try {
        const answer = await withTimeout(refreshPushFeed(forLang), ms, text);
        if (current() && languageRun.current === run) setItems(feedOf(answer));
      } catch {
        // A failed or timed-out refresh keeps the feed.
      }
    },
    [guard, setItems],
  );

  /** Merges pushed items ("notifications-updated") into the feed. */
  const receive = useCallback(
    (incoming: PushFeedItem[]) => setItems(mergeFeed(itemsRef.current, incoming)),
    [setItems],
  );

  /** Listens to the pushed items (registered once; the handler is read through a reference). */
  const receiveRef = useLatest(receive);
  const listen = useCallback(
    () =>
      subscribe("notifications-updated", (e) =>
        receiveRef.current(Array.isArray(e.payload) ? e.payload : []),
      ),
    [receiveRef],
  );

  /** Opening the panel acknowledges everything it shows; a failed acknowledgement keeps the local mark. */
  const open = useCallback(() => {
    const mark = markOnOpen(itemsRef.current, readMarkRef.current);
    if (mark === null) return;
    setReadMark(mark);
    ackPushSeen(mark).catch(() => {});
  }, [setReadMark]);

  /**
   * Drops every held item and moves the back end's cleared floor to the highest id. When the
   * back end refuses, the failure is shown and the mark and the feed are read again.
   */
  const clear = useCallback(async () => {
    const upTo = clearUpTo(itemsRef.current);
    if (upTo === null) return;
    setItems(itemsRef.current.filter((item) => item.id > upTo));
    setReadMark(Math.max(readMarkRef.current, upTo));
    const current = guard();
    try {
      await clearPushNotifications(upTo);
    } catch (err) {
      if (!current()) return;
      showToast(errorText(err));
      getNotificationSettings().then(
        (settings) => {
          const mark = markOf(settings);
          if (current() && mark !== null) setReadMark(mark);
        },
        () => {},
      );
      refreshPushFeed(langRef.current).then(
        (answer) => {
          if (current()) setItems(feedOf(answer));
        },
        () => {},
      );
    }
  }, [guard, langRef, setItems, setReadMark, showToast]);

  /** An account change begins: the feed empties, the mark is 0 and earlier loads are void. */
  const reset = useCallback(() => {
    epoch.current++;
    setItems([]);
    setReadMark(0);
  }, [setItems, setReadMark]);

  /** The account change's loads have answered: its feed, and its mark when the settings came. */
  const apply = useCallback(
    (answer: readonly PushFeedItem[], settings: NotificationSettings | null) => {
      setItems(feedOf(answer));
      const mark = markOf(settings);
      if (mark !== null) setReadMark(mark);
    },
    [setItems, setReadMark],
  );

  return {
    items,
    readMark,
    unread: unreadCount(items, readMark),
    loadReadMark,
    loadForLanguage,
    receive,
    listen,
    open,
    clear,
    reset,
    apply,
  };
}

export type PushFeed = ReturnType<typeof usePushFeed>;
