import { describe, expect, it } from "vitest";
import type { ChatMessage, Conversation, FriendSummary } from "../../../bridge";
import { buildChatLists } from "./lists";

function message(peer: number, at: string): ChatMessage {
  return {
    message_id: 1,
    client_id: "",
    branch: "prod",
    sender_id: peer,
    recipient_id: 1,
    text: "hi",
    created_at: at,
  };
}

function friend(id: number, nickname: string, online: boolean, unread = 0): FriendSummary {
  return { player_id: id, nickname, online, last_seen: null, unread_count: unread };
}

function conv(peer: number, at: string, unread = 0): Conversation {
  return { peer_id: peer, last_message: message(peer, at), unread_count: unread };
}

describe("buildChatLists", () => {
  it("chats newest first, joined with the friend; friends without a chat sorted", () => {
    const friends = [
      friend(5, "zed", false),
      friend(6, "Émile", false),
      friend(7, "", true),
      friend(8, "anna", true),
      friend(9, "bob", false, 2),
      friend(10, "", false),
      friend(11, "ed", false),
    ];
    const conversations = [
      conv(9, "2026-03-01T10:00:00Z", 3),
      conv(20, "2026-03-01T11:00:00Z"),
      conv(21, "garbage"),
      conv(22, "2026-03-01T11:00:00Z"),
    ];
    const lists = buildChatLists(friends, conversations, "en");
    expect(lists.chats.map((e) => [e.peerId, e.isFriend, e.unread, e.online])).toEqual([
      [20, false, 0, undefined],
      [22, false, 0, undefined],
      [9, true, 3, false],
      [21, false, 0, undefined],
    ]);
    // Online first; nicknames in the language's order ignoring accents; a nickname before none.
    expect(lists.friends.map((e) => e.peerId)).toEqual([8, 7, 11, 6, 5, 10]);
  });

  it("a later conversation with the same peer replaces the earlier one in its place", () => {
    const lists = buildChatLists(
      [],
      [conv(3, "2026-03-01T10:00:00Z", 1), conv(3, "2026-03-01T09:00:00Z", 4)],
      "en",
    );
    expect(lists.chats.map((e) => [e.peerId, e.unread])).toEqual([[3, 4]]);
  });

  it.each([
    ["an online friend with a conversation is listed under Chats", [friend(2, "a", true)], [2], 0],
    ["online friends without one", [friend(2, "a", true), friend(3, "b", true)], [], 2],
    ["offline friends", [friend(2, "a", false), friend(3, "b", true)], [3], 0],
  ])(
    "the Friends header counts the online friends it lists: %s",
    (_name, friends, chats, count) => {
      const lists = buildChatLists(
        friends,
        chats.map((peer) => conv(peer, "2026-03-01T10:00:00Z")),
        "en",
      );
      expect(lists.onlineFriends).toBe(count);
    },
  );
});
