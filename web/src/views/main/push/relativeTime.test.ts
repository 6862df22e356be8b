import { describe, expect, it } from "vitest";
import { relativeTime } from "./relativeTime";

const NOW = Date.parse("2026-03-10T12:00:00Z");

describe("relativeTime", () => {
  it.each<[string, string]>([
    ["2026-03-10T12:00:00Z", "now"],
    ["2026-03-10T11:59:00.001Z", "now"], // 59.999 s: the fraction of a minute is dropped
    ["2026-03-10T12:05:00Z", "now"], // ahead of the clock
    ["2026-03-10T11:59:00Z", "1m"],
    ["2026-03-10T11:00:01Z", "59m"],
    ["2026-03-10T11:00:00Z", "1h"],
    ["2026-03-09T12:00:01Z", "23h"],
    ["2026-03-09T12:00:00Z", "1d"],
    ["2026-02-08T12:00:00Z", "30d"],
    ["2026-03-10T13:00:00+02:00", "1h"], // an offset other than UTC
    ["not a date", ""],
    ["", ""],
  ])("%s gives %j", (createdAt, text) => {
    expect(relativeTime(createdAt, NOW)).toBe(text);
  });
});
