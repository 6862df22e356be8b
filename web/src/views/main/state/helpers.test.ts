import { describe, expect, it } from "vitest";
import type { Monitor, PushFeedItem } from "../../../bridge";
import { fitHeight } from "./autoFit";
import { canonicalFeed, mergeFeed, unreadCount } from "./feed";
import { launcherUpdatePercent } from "./launcherUpdate";
import { badgeText, focusRefreshDue } from "./refresh";

describe("launcherUpdatePercent", () => {
  it.each([
    [null, null],
    [{ bytes_downloaded: 500, total_bytes: 0 }, null],
    [{ bytes_downloaded: 0, total_bytes: 1000 }, 0],
    [{ bytes_downloaded: 250, total_bytes: 1000 }, 25],
    [{ bytes_downloaded: 1, total_bytes: 3 }, 33],
    [{ bytes_downloaded: 2, total_bytes: 3 }, 67],
    [{ bytes_downloaded: 5, total_bytes: 1000 }, 1],
    [{ bytes_downloaded: 1000, total_bytes: 1000 }, 100],
    [{ bytes_downloaded: 1500, total_bytes: 1000 }, 100],
    [{ bytes_downloaded: 6_000_000_000, total_bytes: 12_000_000_000 }, 50],
  ])("%j -> %s", (progress, pct) => {
    expect(launcherUpdatePercent(progress)).toBe(pct);
  });
});

const monitor = (height: number, scaleFactor: number): Monitor => ({
  name: "m",
  position: { x: 0, y: 0 },
  size: { width: 1920, height },
  scaleFactor,
});

describe("fitHeight", () => {
  it.each([
    ["no monitor", 700, null, 702],
    ["fraction rounds up", 700.2, null, 703],
    ["fits under the monitor", 500, monitor(1080, 1), 502],
    ["capped at 1080 / 1.5 - 120", 900, monitor(1080, 1.5), 600],
    ["capped, rounded down", 900, monitor(1000, 1.5), 546],
    ["exactly at the cap", 598, monitor(1080, 1.5), 600],
    ["unusable scale factor: no cap", 900, monitor(1080, 0), 902],
  ])("%s", (_name, content, mon, height) => {
    expect(fitHeight(content, mon)).toBe(height);
  });
});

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

describe("refresh helpers", () => {
  it.each([
    [30_000, true, false],
    [59_999, true, false],
    [60_000, true, true],
    [61_000, true, true],
    [61_000, false, false],
  ])("%d ms since the last step, visible %s -> %s", (gap, visible, due) => {
    expect(focusRefreshDue(1_000_000 + gap, 1_000_000, visible)).toBe(due);
  });

  it.each([
    [1, "1"],
    [99, "99"],
    [100, "99+"],
  ])("badge %d -> %s", (n, text) => {
    expect(badgeText(n)).toBe(text);
  });
});
