import { describe, expect, it } from "vitest";
import type { ChatMessage } from "../../../bridge";
import { dayLabel, isGroupedWith, relativeAge } from "./time";

const NOW = Date.parse("2026-03-10T12:00:00Z");
const ago = (ms: number) => new Date(NOW - ms).toISOString();
const MIN = 60_000;

describe("relativeAge", () => {
  it.each([
    [ago(59_000), { key: "chat.time_now" }],
    [ago(-5 * MIN), { key: "chat.time_now" }],
    [ago(59 * MIN), { key: "chat.time_m", n: 59 }],
    [ago(60 * MIN), { key: "chat.time_h", n: 1 }],
    [ago(24 * 60 * MIN), { key: "chat.time_d", n: 1 }],
    [ago(7 * 24 * 60 * MIN), { key: "chat.time_w", n: 1 }],
    ["not a time", null],
    [null, null],
  ])("%s", (time, expected) => {
    expect(relativeAge(time, NOW)).toEqual(expected);
  });
});

describe("dayLabel", () => {
  const localNoon = (y: number, m: number, d: number) => new Date(y, m, d, 12).toISOString();
  const now = new Date(2026, 2, 10, 12).getTime();
  it.each([
    [localNoon(2026, 2, 10), { key: "chat.today" }],
    [new Date(2026, 2, 9, 23, 59).toISOString(), { key: "chat.yesterday" }],
    [localNoon(2026, 1, 3), { text: "Feb 3" }],
    [localNoon(2025, 11, 24), { text: "Dec 24, 2025" }],
    ["garbage", { text: "" }],
  ])("%s", (time, expected) => {
    expect(dayLabel(time, now, "en")).toEqual(expected);
  });
});

describe("isGroupedWith", () => {
  const m = (sender: number, at: string): ChatMessage => ({
    message_id: 1,
    client_id: "",
    branch: "prod",
    sender_id: sender,
    recipient_id: 2,
    text: "",
    created_at: at,
  });
  it.each([
    ["same sender within 5 minutes", m(1, ago(5 * MIN)), m(1, ago(0)), true],
    ["same sender just over 5 minutes", m(1, ago(5 * MIN + 1)), m(1, ago(0)), false],
    ["another sender", m(1, ago(MIN)), m(2, ago(0)), false],
    ["an unparsable time", m(1, "x"), m(1, ago(0)), false],
  ])("%s", (_name, prev, next, grouped) => {
    expect(isGroupedWith(prev, next)).toBe(grouped);
  });
});
