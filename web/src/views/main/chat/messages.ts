// The order and merge rules of a conversation's thread. A thread mixes the server's messages
// (positive ids) with the player's own messages that the server has not confirmed yet (ids of
// 0 or less, matched to their server copy by the sending client's id).
import type { ChatMessage } from "../../../bridge";

/** Local delivery state of the player's own message; absent on messages from the back end. */
export type DeliveryStatus = "pending" | "sent" | "failed";

export interface HeldMessage extends ChatMessage {
  status?: DeliveryStatus;
}

/** Threads by peer id. */
export type Threads = Record<number, HeldMessage[]>;

export function isConfirmed(m: ChatMessage): boolean {
  return m.message_id > 0;
}

function timeOf(m: ChatMessage): number {
  const t = Date.parse(m.created_at);
  return Number.isFinite(t) ? t : 0;
}

/**
 * Confirmed messages by id, then the unconfirmed ones by their time (their negative ids say
 * nothing about the order in which they were written).
 */
export function compareMessages(a: ChatMessage, b: ChatMessage): number {
  const ca = isConfirmed(a);
  const cb = isConfirmed(b);
  if (ca && cb) return a.message_id - b.message_id;
  if (ca !== cb) return ca ? -1 : 1;
  return timeOf(a) - timeOf(b);
}

export function sortMessages<T extends ChatMessage>(list: readonly T[]): T[] {
  return [...list].sort(compareMessages);
}

/**
 * Merges m into a thread: it replaces the copy sent by the same client (same sender and
 * client id), else every copy with the same server id, else it is added. Answers a new list.
 */
export function mergeMessage(thread: readonly HeldMessage[], m: HeldMessage): HeldMessage[] {
  const next = [...thread];
  const byClient =
    m.client_id === ""
      ? -1
      : next.findIndex((e) => e.sender_id === m.sender_id && e.client_id === m.client_id);
  if (byClient >= 0) {
    next[byClient] = m;
  } else if (isConfirmed(m) && next.some((e) => e.message_id === m.message_id)) {
    for (let i = 0; i < next.length; i++) if (next[i].message_id === m.message_id) next[i] = m;
  } else {
    next.push(m);
  }
  return sortMessages(next);
}

/**
 * An older page put before the held thread: every unconfirmed message stays, and of the
 * messages with the same server id only the first (the page's copy).
 */
export function mergeOlderPage(
  page: readonly HeldMessage[],
  held: readonly HeldMessage[],
): HeldMessage[] {
  const seen = new Set<number>();
  const out: HeldMessage[] = [];
  for (const m of [...page, ...held]) {
    if (isConfirmed(m)) {
      if (seen.has(m.message_id)) continue;
      seen.add(m.message_id);
    }
    out.push(m);
  }
  return sortMessages(out);
}

/** The other player of a message, seen from `me`. */
export function peerOf(m: ChatMessage, me: number): number {
  return m.sender_id === me ? m.recipient_id : m.sender_id;
}

/** The greatest server id among the messages, or null when none is confirmed. */
export function greatestConfirmedId(list: readonly ChatMessage[]): number | null {
  let best: number | null = null;
  for (const m of list)
    if (isConfirmed(m) && (best === null || m.message_id > best)) best = m.message_id;
  return best;
}

/** The smallest server id of a thread: where the next older page ends. */
export function oldestConfirmedId(list: readonly ChatMessage[]): number | null {
  let best: number | null = null;
  for (const m of list)
    if (isConfirmed(m) && (best === null || m.message_id < best)) best = m.message_id;
  return best;
}

/**
 * Sets the status of the player's own unconfirmed copies sent with `clientId`. A copy the
 * server has confirmed (its echo arrived while the send itself failed) is delivered and keeps
 * what it is.
 */
export function markUnconfirmed(
  thread: readonly HeldMessage[],
  me: number,
  clientId: string,
  status: DeliveryStatus,
): HeldMessage[] {
  return thread.map((m) =>
    m.sender_id === me && m.client_id === clientId && !isConfirmed(m) ? { ...m, status } : m,
  );
}
