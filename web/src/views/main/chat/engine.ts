/**
 * What the main view reads of the chat engine. The engine (one for the life of the page) owns
 * the rest of the chat state; until it runs, chat counts as unavailable with nothing unread.
 */
export interface ChatEngine {
  available: boolean;
  totalUnread: number;
}

export const IDLE_CHAT_ENGINE: ChatEngine = { available: false, totalUnread: 0 };
