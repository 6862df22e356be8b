// Shared set-up of the chat's browser tests: the main view with player 1001 signed in on Live,
// chat available, and a small world of friends and conversations around them.
import type { Page } from "playwright-core";
import type { ChatMessage } from "../../src/bridge";
import type { FakeBackendConfig } from "./fake-backend";
import type { FakeBackend, PageOptions } from "./helpers";
import { openMain, waitForCalls } from "./main-fixtures";

export const ME = 1001;
export const PEER = 1002;

export const ACCOUNT = {
  player_id: ME,
  nickname: "Aster",
  branch: "prod",
  expires_at: 4_102_444_800,
};

export function chatMessage(
  id: number,
  from: number,
  to: number,
  text: string,
  createdAt = "2026-03-01T10:00:00Z",
  clientId = "",
): ChatMessage {
  return {
    message_id: id,
    client_id: clientId,
    branch: "prod",
    sender_id: from,
    recipient_id: to,
    text,
    created_at: createdAt,
  };
}

export function historyPage(messages: ChatMessage[], hasMore = false) {
  return { branch: "prod", peer_id: PEER, messages, next_cursor: null, has_more: hasMore };
}

export function conversations(unread: Record<number, number> = {}) {
  return {
    branch: "prod",
    conversations: Object.entries(unread).map(([peer, count]) => ({
      peer_id: Number(peer),
      last_message: chatMessage(1, Number(peer), ME, "hello"),
      unread_count: count,
    })),
  };
}

export const FRIENDS = {
  branch: "prod",
  player_id: ME,
  chat_banned: false,
  friends: [
    { player_id: PEER, nickname: "Birch", online: true, last_seen: null, unread_count: 0 },
    {
      player_id: 1003,
      nickname: "Cedar",
      online: false,
      last_seen: "2026-03-01T09:00:00Z",
      unread_count: 0,
    },
  ],
};

export const SIGNED_IN: Record<string, unknown> = {
  get_player_session: ACCOUNT,
  list_player_accounts: [{ ...ACCOUNT, active: true }],
  refresh_player_profiles: [{ ...ACCOUNT, active: true }],
  get_notification_settings: { notifications_enabled: true, last_acked_push_id: 0 },
  refresh_push_feed: [],
  is_chat_available: true,
  chat_conversations: conversations(),
  chat_social: FRIENDS,
  chat_history: historyPage([]),
  chat_ack: { branch: "prod", peer_id: PEER, last_read_message_id: 0, unread_count: 0 },
};

/** The main view signed in, once the chat engine has loaded its lists and listens. */
export async function openChatPage(config: FakeBackendConfig = {}, options: PageOptions = {}) {
  const opened = await openMain(
    { ...config, answers: { ...SIGNED_IN, ...(config.answers ?? {}) } },
    options,
  );
  await waitForCalls(opened.fake, "chat_social");
  // The engine listens for incoming messages from here on (its handler is in place before
  // it registers with the back end).
  await opened.page.waitForFunction(() =>
    window.__VANTOREL_FAKE__!.calls.some(
      (c) => c.cmd === "plugin:event|listen" && c.args?.event === "chat-incoming",
    ),
  );
  return opened;
}

export const chatButton = (page: Page) =>
  page.getByRole("button", { name: "Messages", exact: true });
export const panel = (page: Page) => page.getByRole("dialog", { name: "Messages" });
export const composer = (page: Page) => page.getByRole("textbox", { name: "Write a message…" });
export const sendButton = (page: Page) => page.getByRole("button", { name: "Send", exact: true });
export const bubbles = (page: Page) => page.getByTestId("chat-bubble");

/** Opens the panel from the header and the conversation with `peer` from its list. */
export async function openConversation(page: Page, fake: FakeBackend, name = "Birch") {
  const before = (await fake.callsOf("chat_history")).length;
  await chatButton(page).click();
  await panel(page)
    .getByRole("button", { name: new RegExp(name) })
    .click();
  await waitForCalls(fake, "chat_history", before + 1);
  await composer(page).waitFor();
}

/** The arguments of every call of `cmd`, in order. */
export async function argsOf(fake: FakeBackend, cmd: string) {
  return (await fake.callsOf(cmd)).map((c) => c.args);
}
