import { describe, expect, it } from "vitest";
import { formatDuration, playtimeBadge, relativeLastPlayed } from "./playtime";

const NOW = Date.parse("2025-06-15T12:00:00Z");
const ago = (seconds: number) => new Date(NOW - seconds * 1000).toISOString();

describe("formatDuration", () => {
  it.each([
    [0, "1 sec"],
    [-5, "1 sec"],
    [0.4, "1 sec"],
    [42, "42 sec"],
    [59.6, "60 sec"],
    [60, "1 min"],
    [89, "1 min"],
    [90, "2 min"],
    [3590, "60 min"],
    [3600, "1 hr"],
    [5999, "1 hr 40 min"],
    [7170, "2 hr"], // 119.5 minutes round to 120
    [99 * 3600 + 59 * 60, "99 hr 59 min"],
    [362 * 3600 + 20 * 60, "362 hr"],
    [10_000_000_000, "2,777,777 hr"], // grouped as numbers are in the language
  ])("%d s reads %s", (seconds, text) => {
    expect(formatDuration(seconds, "en")).toBe(text);
  });

  it("uses the interface language's short units", () => {
    expect(formatDuration(5999, "de")).toBe("1 Std. 40 Min.");
  });
});

describe("relativeLastPlayed", () => {
  it.each<[string, string | null, string | null]>([
    ["absent", null, null],
    ["empty", "", null],
    ["not a time", "yesterday-ish", null],
    ["80 s ago", ago(80), "now"],
    ["89 s in the future", ago(-89), "now"],
    ["90 s ago: a half goes up", ago(90), "1 minute ago"],
    ["150 s ago", ago(150), "2 minutes ago"],
    ["59 min ago", ago(59 * 60), "59 minutes ago"],
    ["59.5 min ago", ago(3570), "1 hour ago"],
    ["19 h ago", ago(19 * 3600), "19 hours ago"],
    ["30 h ago", ago(30 * 3600), "yesterday"],
    ["2 days ago", ago(2 * 86_400), "2 days ago"],
    ["44 days ago", ago(44 * 86_400), "44 days ago"],
    ["45 days ago", ago(45 * 86_400), "last month"],
    ["539 days ago", ago(539 * 86_400), "18 months ago"],
    ["540 days ago", ago(540 * 86_400), "last year"],
    ["3 hours ahead", ago(-3 * 3600), "in 3 hours"],
    ["an offset time", "2025-06-15T13:00:00+02:00", "1 hour ago"],
  ])("%s", (_, at, text) => {
    expect(relativeLastPlayed(at, NOW, "en")).toBe(text);
  });

  it("speaks the interface language", () => {
    expect(relativeLastPlayed(ago(30 * 3600), NOW, "de")).toBe("gestern");
  });
});

describe("playtimeBadge", () => {
  it.each([
    ["no playtime known", null, null],
    ["nothing played yet", { total_seconds: 0, last_played_at: null }, null],
    [
      "0 s, last play 2 days ago",
      { total_seconds: 0, last_played_at: ago(2 * 86_400) },
      { key: "hero.playtime.summary", values: { duration: "1 sec", relative: "2 days ago" } },
    ],
    [
      "a last play that does not parse",
      { total_seconds: 5999, last_played_at: "garbage" },
      { key: "hero.playtime.total", values: { duration: "1 hr 40 min" } },
    ],
    [
      "a total without a last play",
      { total_seconds: 3590, last_played_at: null },
      { key: "hero.playtime.total", values: { duration: "60 min" } },
    ],
  ])("%s", (_, playtime, badge) => {
    expect(playtimeBadge(playtime, NOW, "en")).toEqual(badge);
  });
});
