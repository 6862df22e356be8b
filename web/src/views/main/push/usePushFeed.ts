import { useCallback, useState } from "react";
import type { PushFeedItem } from "../../../bridge";
import { mergeFeed, unreadCount } from "./feed";

/** The push feed behind the header's bell: the held items and the read mark. */
export function usePushFeed() {
  const [items, setItems] = useState<PushFeedItem[]>([]);
  const [readMark] = useState(0);
  /** Merges pushed items ("notifications-updated") into the feed. */
  const receive = useCallback(
    (incoming: PushFeedItem[]) => setItems((held) => mergeFeed(held, incoming)),
    [],
  );
  return { items, unread: unreadCount(items, readMark), receive };
}

export type PushFeed = ReturnType<typeof usePushFeed>;
