// Times as the chat panel shows them: relative ages in the lists, day separators and bubble
// times in the conversation, and which bubbles group together.
import type { ChatMessage } from "../../../bridge";

/** Messages of one sender at most this far apart share one group. */
export const GROUPING_WINDOW_MS = 300_000;

function parse(text: string | null | undefined): number | null {
  if (!text) return null;
  const t = Date.parse(text);
  return Number.isFinite(t) ? t : null;
}

/** A key and its count for the relative age of a time, or null when it does not parse. */
export function relativeAge(
  time: string | null | undefined,
  now: number,
): { key: string; n?: number } | null {
  const t = parse(time);
  if (t === null) return null;
  const minutes = Math.floor(Math.max(0, now - t) / 60_000);
  if (minutes < 1) return { key: "chat.time_now" };
  if (minutes < 60) return { key: "chat.time_m", n: minutes };
  const hours = Math.floor(minutes / 60);
  if (hours < 24) return { key: "chat.time_h", n: hours };
  const days = Math.floor(hours / 24);
  if (days < 7) return { key: "chat.time_d", n: days };
  return { key: "chat.time_w", n: Math.floor(days / 7) };
}

/** The local calendar day of a time ("" when it does not parse). */
export function dayKey(time: string): string {
  const t = parse(time);
  if (t === null) return "";
  const d = new Date(t);
  return `${d.getFullYear()}-${d.getMonth()}-${d.getDate()}`;
}

function localMidnight(t: number): number {
  const d = new Date(t);
  return new Date(d.getFullYear(), d.getMonth(), d.getDate()).getTime();
}

/** "today", "yesterday", or the date in the language (with the year when not this year). */
export function dayLabel(
  time: string,
  now: number,
  locale: string,
): { key: "chat.today" | "chat.yesterday" } | { text: string } {
  const t = parse(time);
  if (t === null) return { text: "" };
  const days = Math.round((localMidnight(now) - localMidnight(t)) / 86_400_000);
  if (days === 0) return { key: "chat.today" };
  if (days === 1) return { key: "chat.yesterday" };
  const sameYear = new Date(t).getFullYear() === new Date(now).getFullYear();
  const text = new Intl.DateTimeFormat(locale, {
    month: "short",
    day: "numeric",
    ...(sameYear ? {} : { year: "numeric" }),
  }).format(t);
  return { text };
}

export function isGroupedWith(previous: ChatMessage, message: ChatMessage): boolean {
  if (previous.sender_id !== message.sender_id) return false;
  const a = parse(previous.created_at);
  const b = parse(message.created_at);
  return a !== null && b !== null && Math.abs(b - a) <= GROUPING_WINDOW_MS;
}

/** The message time with two-digit hour and minute ("" when it does not parse). */
export function bubbleTime(time: string, locale: string): string {
  const t = parse(time);
  if (t === null) return "";
  return new Intl.DateTimeFormat(locale, { hour: "2-digit", minute: "2-digit" }).format(t);
}
