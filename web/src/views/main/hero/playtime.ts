// The playtime badge: total time played and how long ago the last session ended, worded by the
// platform's number and relative-time formatters in the interface language.
import type { PlaytimeStats } from "../../../bridge";
import type { KeyedText } from "./text";

type DurationUnit = "second" | "minute" | "hour";

function unit(locale: string, value: number, u: DurationUnit): string {
  return new Intl.NumberFormat(locale, {
    style: "unit",
    unit: u,
    unitDisplay: "short",
    maximumFractionDigits: 0,
  }).format(value);
}

/** Total playtime: seconds or minutes (at least 1) below an hour, then hours and minutes. */
export function formatDuration(totalSeconds: number, locale: string): string {
  const s = Math.max(0, totalSeconds);
  if (s < 60) return unit(locale, Math.max(1, Math.round(s)), "second");
  if (s < 3600) return unit(locale, Math.max(1, Math.round(s / 60)), "minute");
  const m = Math.round(s / 60);
  const h = Math.floor(m / 60);
  const r = m % 60;
  const hours = unit(locale, h, "hour");
  // Past 100 hours the minutes are noise.
  return r > 0 && h < 100 ? `${hours} ${unit(locale, r, "minute")}` : hours;
}

const RELATIVE_STEPS: [limit: number, size: number, u: Intl.RelativeTimeFormatUnit][] = [
  [3_570, 60, "minute"],
  [72_000, 3_600, "hour"],
  [3_888_000, 86_400, "day"],
  [46_656_000, 2_592_000, "month"],
];

/** How long ago `lastPlayedAt` was ("yesterday", "2 days ago"), or null when it does not parse. */
export function relativeLastPlayed(
  lastPlayedAt: string | null,
  nowMs: number,
  locale: string,
): string | null {
  if (!lastPlayedAt) return null;
  const at = Date.parse(lastPlayedAt);
  if (Number.isNaN(at)) return null;
  const d = Math.round((at - nowMs) / 1000);
  const format = new Intl.RelativeTimeFormat(locale, { numeric: "auto" });
  const abs = Math.abs(d);
  if (abs < 90) return format.format(0, "second");
  for (const [limit, size, u] of RELATIVE_STEPS) {
    if (abs < limit) return format.format(Math.round(d / size), u);
  }
  return format.format(Math.round(d / 31_536_000), "year");
}

/** The badge's text, or null while there is nothing to show. */
export function playtimeBadge(
  playtime: PlaytimeStats | null,
  nowMs: number,
  locale: string,
): KeyedText | null {
  if (!playtime) return null;
  const total = typeof playtime.total_seconds === "number" ? playtime.total_seconds : 0;
  const last = typeof playtime.last_played_at === "string" ? playtime.last_played_at : null;
  if (!(total > 0) && last === null) return null;
  const duration = formatDuration(total, locale);
  const relative = relativeLastPlayed(last, nowMs, locale);
  return relative === null
    ? { key: "hero.playtime.total", values: { duration } }
    : { key: "hero.playtime.summary", values: { duration, relative } };
}
