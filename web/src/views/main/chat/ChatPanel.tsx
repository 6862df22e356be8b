import type { ReactElement } from "react";
import type { Chat } from "./useChat";

export interface ChatPanelProps {
  /** The panel's open state and the chat engine's state and operations. */
  chat: Chat;
  /** No account is signed in. */
  signedOut: boolean;
}

/** The chat panel's layer, sliding in from the right over the page. */
export const ChatPanel: (props: ChatPanelProps) => ReactElement | null = () => null;
