// The length rule of a chat message. The limit counts UTF-16 code units, as the backend does;
// a text area's own maxlength is not trusted with it (web views count it differently).

export const MAX_CHAT_MESSAGE_LENGTH = 200;

/**
 * The longest text a bubble or a list preview shows, in UTF-16 code units: well above what a
 * sender may write (other clients count a little differently), far below what a hostile or
 * broken back end may deliver, which would stall the page's layout.
 */
export const MAX_SHOWN_TEXT_LENGTH = 1_000;

/** A text as shown: cut with an ellipsis past `max` code units (never inside a pair). */
export function shownText(s: string, max = MAX_SHOWN_TEXT_LENGTH): string {
  return s.length <= max ? s : `${cutToUnits(s, max)}…`;
}

/** A trimmed text that may be sent: not empty and within the limit. */
export function isSendableText(trimmed: string): boolean {
  return trimmed.length > 0 && trimmed.length <= MAX_CHAT_MESSAGE_LENGTH;
}

function isHighSurrogate(code: number): boolean {
  return code >= 0xd800 && code <= 0xdbff;
}

/** The first `max` code units of s, one fewer when the cut would split a surrogate pair. */
export function cutToUnits(s: string, max: number): string {
  if (s.length <= max) return s;
  let end = Math.max(0, max);
  if (end > 0 && isHighSurrogate(s.charCodeAt(end - 1))) end--;
  return s.slice(0, end);
}

export interface LimitedEdit {
  text: string;
  /** Where the caret goes when the edit was shortened; null when it was taken as it was. */
  caret: number | null;
}

/**
 * An edit of the composer from `prev` to `next`, held to the limit as a maxlength would: the
 * inserted part is shortened to what fits (never splitting a surrogate pair), the rest of the
 * text is kept.
 */
export function limitEdit(prev: string, next: string, max = MAX_CHAT_MESSAGE_LENGTH): LimitedEdit {
  if (next.length <= max) return { text: next, caret: null };
  let start = 0;
  const common = Math.min(prev.length, next.length);
  while (start < common && prev[start] === next[start]) start++;
  // Do not start the inserted part inside a surrogate pair.
  if (start > 0 && isHighSurrogate(next.charCodeAt(start - 1))) start--;
  let endPrev = prev.length;
  let endNext = next.length;
  while (endPrev > start && endNext > start && prev[endPrev - 1] === next[endNext - 1]) {
    endPrev--;
    endNext--;
  }
  const kept = prev.length - (endPrev - start);
  const inserted = cutToUnits(next.slice(start, endNext), Math.max(0, max - kept));
  const text = next.slice(0, start) + inserted + next.slice(endNext);
  return { text: cutToUnits(text, max), caret: start + inserted.length };
}

/**
 * Inserts `insert` into `text` over the selection [start, end); null when the result would be
 * longer than the limit.
 */
export function insertAt(
  text: string,
  start: number,
  end: number,
  insert: string,
  max = MAX_CHAT_MESSAGE_LENGTH,
): { text: string; caret: number } | null {
  const next = text.slice(0, start) + insert + text.slice(end);
  if (next.length > max) return null;
  return { text: next, caret: start + insert.length };
}

/** A random id for a message the player sends, so a repeated send is recognised. */
export function makeClientId(): string {
  const c = globalThis.crypto as Crypto | undefined;
  if (c && typeof c.randomUUID === "function") return c.randomUUID();
  return `c-${Math.random().toString(36).slice(2)}-${performance.now()}`;
}
