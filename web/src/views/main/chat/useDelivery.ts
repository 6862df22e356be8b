// The player's own messages: a pending copy at once, the send, and the copy the back end
// confirmed in its place (or the failed mark and, on request, the same send again).
import { useCallback } from "react";
import type { MutableRefObject } from "react";
import { chatSend } from "../../../bridge";
import type { AccountScope } from "./accountScope";
import { isConfirmed, markUnconfirmed } from "./messages";
import type { HeldMessage } from "./messages";
import { isSendableText, makeClientId } from "./text";
import type { ThreadStore } from "./useThreads";

/** Who is signed in, as the engine keeps it for handlers that run between renders. */
export interface ChatAccount {
  me: number | null;
  branch: string;
}

export function useDelivery(
  scope: AccountScope,
  account: MutableRefObject<ChatAccount>,
  store: ThreadStore,
  onSent: () => void,
) {
  const { now, current } = scope;
  const { mergeInto, updateThread, threadOf } = store;

  const deliver = useCallback(
    async (peer: number, text: string, clientId: string) => {
      const at = now();
      const mine = account.current.me;
      try {
        const ack = await chatSend(peer, text, clientId);
        if (!current(at)) return;
        const sent: HeldMessage = {
          message_id: ack.message_id,
          client_id: ack.client_id,
          branch: ack.branch,
          sender_id: ack.sender_id,
          recipient_id: ack.recipient_id,
          created_at: ack.created_at,
          text,
          status: "sent",
        };
        mergeInto(peer, [sent]);
        onSent();
      } catch {
        if (!current(at) || mine === null) return;
        updateThread(peer, (thread) => markUnconfirmed(thread, mine, clientId, "failed"));
      }
    },
    [now, current, account, mergeInto, updateThread, onSent],
  );

  const send = useCallback(
    (peer: number, text: string) => {
      const { me: mine, branch } = account.current;
      const trimmed = text.trim();
      if (mine === null || !isSendableText(trimmed)) return;
      const clientId = makeClientId();
      const time = Date.now();
      mergeInto(peer, [
        {
          message_id: -time,
          client_id: clientId,
          branch,
          sender_id: mine,
          recipient_id: peer,
          text: trimmed,
          created_at: new Date(time).toISOString(),
          status: "pending",
        },
      ]);
      void deliver(peer, trimmed, clientId);
    },
    [account, deliver, mergeInto],
  );

  const retry = useCallback(
    (peer: number, clientId: string) => {
      const mine = account.current.me;
      const held = threadOf(peer).find((m) => m.sender_id === mine && m.client_id === clientId);
      // A copy the server has confirmed is delivered: there is nothing to send again.
      if (mine === null || !held || isConfirmed(held)) return;
      updateThread(peer, (thread) => markUnconfirmed(thread, mine, clientId, "pending"));
      void deliver(peer, held.text, clientId);
    },
    [account, deliver, threadOf, updateThread],
  );

  return { send, retry };
}
