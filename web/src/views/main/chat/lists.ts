// The two lists of the chat panel: conversations with a last message (Chats) and the friends
// with none (Friends), joined with what the friends list knows of each peer.
import type { ChatMessage, Conversation, FriendSummary } from "../../../bridge";

export interface ChatListEntry {
  peerId: number;
  nickname: string | null;
  /** Absent for a peer who is not a friend. */
  online?: boolean;
  lastSeen: string | null;
  unread: number;
  lastMessage: ChatMessage | null;
  isFriend: boolean;
}

export interface ChatLists {
  chats: ChatListEntry[];
  friends: ChatListEntry[];
  /** The online entries of the Friends section: what its "in game" count says. */
  onlineFriends: number;
}

function timeOf(m: ChatMessage | null): number {
  const t = m ? Date.parse(m.created_at) : NaN;
  return Number.isFinite(t) ? t : 0;
}

/** Player id to nickname, for the friends that have one. */
export function nicknameMap(friends: readonly FriendSummary[]): Map<number, string> {
  const map = new Map<number, string>();
  for (const f of friends) if (f.nickname) map.set(f.player_id, f.nickname);
  return map;
}

export function buildChatLists(
  friends: readonly FriendSummary[],
  conversations: readonly Conversation[],
  locale: string,
): ChatLists {
  const friendOf = new Map(friends.map((f) => [f.player_id, f] as const));
  const byPeer = new Map<number, ChatListEntry>();
  for (const c of conversations) {
    if (!c.last_message) continue;
    const f = friendOf.get(c.peer_id);
    // A later conversation with the same peer replaces the earlier one in its place.
    byPeer.set(c.peer_id, {
      peerId: c.peer_id,
      nickname: f?.nickname || null,
      online: f ? f.online : undefined,
      lastSeen: f ? (f.last_seen ?? null) : null,
      unread: c.unread_count ?? f?.unread_count ?? 0,
      lastMessage: c.last_message,
      isFriend: f !== undefined,
    });
  }
  const chats = [...byPeer.values()].sort(
    (a, b) => timeOf(b.lastMessage) - timeOf(a.lastMessage) || a.peerId - b.peerId,
  );
  const collator = new Intl.Collator(locale, { sensitivity: "base" });
  const rest = friends
    .filter((f) => !byPeer.has(f.player_id))
    .map<ChatListEntry>((f) => ({
      peerId: f.player_id,
      nickname: f.nickname || null,
      online: f.online,
      lastSeen: f.last_seen ?? null,
      unread: f.unread_count ?? 0,
      lastMessage: null,
      isFriend: true,
    }));
  rest.sort((a, b) => {
    if (a.online !== b.online) return a.online ? -1 : 1;
    if (a.nickname && b.nickname) {
      const d = collator.compare(a.nickname, b.nickname);
      if (d !== 0) return d;
    } else if (a.nickname || b.nickname) {
      return a.nickname ? -1 : 1;
    }
    return a.peerId - b.peerId;
  });
  // Counted over the section's own entries: a friend in game with a conversation is listed
  // under Chats, and counting them here would put "1 in game" over an empty Friends section.
  return { chats, friends: rest, onlineFriends: rest.filter((e) => e.online).length };
}
