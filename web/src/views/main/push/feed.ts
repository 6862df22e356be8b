import type { PushFeedItem } from "../../../bridge";

/** The most push items the page keeps. */
export const FEED_LIMIT = 50;

/** Newest (highest id) first, at most FEED_LIMIT items. */
export function canonicalFeed(items: readonly PushFeedItem[]): PushFeedItem[] {
  return [...items].sort((a, b) => b.id - a.id).slice(0, FEED_LIMIT);
}

/** Merges pushed items into the feed by id: a pushed item replaces the held one of its id. */
export function mergeFeed(
  feed: readonly PushFeedItem[],
  incoming: readonly PushFeedItem[],
): PushFeedItem[] {
  const byId = new Map<number, PushFeedItem>();
  for (const item of feed) byId.set(item.id, item);
  for (const item of incoming) byId.set(item.id, item);
  return canonicalFeed([...byId.values()]);
}

/** Items above the read mark. */
export function unreadCount(feed: readonly PushFeedItem[], readMark: number): number {
  return feed.filter((item) => item.id > readMark).length;
}

/**
 * The read mark that opening the panel moves to: the highest id held, when that is above the
 * current mark; null when nothing new is to be acknowledged.
 */
export function markOnOpen(feed: readonly PushFeedItem[], readMark: number): number | null {
  const highest = feed.reduce((max, item) => Math.max(max, item.id), readMark);
  return highest > readMark ? highest : null;
}

/** The id up to which Clear drops the feed: its highest id, or null when there is nothing to clear. */
export function clearUpTo(feed: readonly PushFeedItem[]): number | null {
  if (feed.length === 0) return null;
  const highest = feed.reduce((max, item) => Math.max(max, item.id), -Infinity);
  return highest > 0 ? highest : null;
}
