// The chat's two lists from the back end: the conversations (with their unread counts) and the
// friends (who is in game). Each refresh replaces its list; of refreshes that overlap, only the
// newest request's answer is applied.
import { useCallback, useMemo, useState } from "react";
import { chatConversations, chatSocial } from "../../../bridge";
import type { Conversation, FriendSummary } from "../../../bridge";
import type { AccountScope } from "./accountScope";
import { useNewestRequest } from "./accountScope";

export function useChatLists(scope: AccountScope) {
  const [conversations, setConversations] = useState<Conversation[]>([]);
  const [friends, setFriends] = useState<FriendSummary[]>([]);
  const conversationsRequest = useNewestRequest();
  const socialRequest = useNewestRequest();
  const { now, current } = scope;

  const refreshConversations = useCallback(async () => {
    const at = now();
    const newest = conversationsRequest();
    try {
      const page = await chatConversations();
      if (current(at) && newest())
        setConversations(Array.isArray(page?.conversations) ? page.conversations : []);
    } catch {
      // The previous list stays.
    }
  }, [now, current, conversationsRequest]);

  const refreshSocial = useCallback(async () => {
    const at = now();
    const newest = socialRequest();
    try {
      const snapshot = await chatSocial();
      if (current(at) && newest())
        setFriends(Array.isArray(snapshot?.friends) ? snapshot.friends : []);
    } catch {
      // The previous list stays.
    }
  }, [now, current, socialRequest]);

  const reset = useCallback(() => {
    setConversations([]);
    setFriends([]);
  }, []);

  const totalUnread = useMemo(
    () => conversations.reduce((sum, c) => sum + (Number(c.unread_count) || 0), 0),
    [conversations],
  );

  return { conversations, friends, totalUnread, refreshConversations, refreshSocial, reset };
}
