import { describe, expect, it } from "vitest";
import type { PushFeedItem } from "../../../bridge";
import { canonicalFeed, clearUpTo, markOnOpen, mergeFeed, unreadCount } from "./feed";

const item = (id: number, title = `n${id}`): PushFeedItem => ({
  id,
  title,
  body: "",
  category: null,
  created_at: "2026-01-01T00:00:00Z",
});

describe("feed", () => {
  it("merges by id, newest first, at most 50", () => {
    const held = [item(3), item(1)];
    const merged = mergeFeed(held, [item(2), item(3, "new")]);
    expect(merged.map((i) => [i.id, i.title])).toEqual([
      [3, "new"],
      [2, "n2"],
      [1, "n1"],
    ]);
    const sixty = Array.from({ length: 60 }, (_, i) => item(i + 1));
    const capped = canonicalFeed(sixty);
    expect(capped).toHaveLength(50);
    expect(capped[0].id).toBe(60);
    expect(capped[49].id).toBe(11);
    expect(unreadCount(merged, 1)).toBe(2);
    expect(unreadCount(merged, 3)).toBe(0);
  });
});

describe("marks", () => {
  const ids = (...list: number[]) => list.map((id) => item(id));
  it.each<[number[], number, number | null]>([
    [[3, 7, 5], 0, 7],
    [[3, 7, 5], 7, null], // nothing above the mark: nothing to acknowledge
    [[3, 7, 5], 9, null],
    [[], 0, null],
  ])("opening with %j over mark %i moves it to %j", (list, mark, moved) => {
    expect(markOnOpen(ids(...list), mark)).toBe(moved);
  });

  it.each<[number[], number | null]>([
    [[3, 7, 5], 7],
    [[], null],
    [[0], null],
    [[-4, -2], null],
  ])("clearing %j drops up to %j", (list, upTo) => {
    expect(clearUpTo(ids(...list))).toBe(upTo);
  });
});
