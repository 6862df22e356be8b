import type { ReactElement } from "react";
import type { ChatEngine } from "./engine";

export interface ChatPanelProps {
  open: boolean;
  onClose: () => void;
  /** The chat engine's state and operations. */
  chat: ChatEngine;
  /** Sign in again (when the chat's session went stale). */
  onRelogin?: () => void;
  /** No account is signed in. */
  signedOut: boolean;
}

/** The chat panel's layer, sliding in from the right over the page. */
export const ChatPanel: (props: ChatPanelProps) => ReactElement | null = () => null;
