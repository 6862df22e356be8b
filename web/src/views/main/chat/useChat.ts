import { useCallback, useState } from "react";
import { trackLauncherEvent } from "../../../bridge";
import type { Branch } from "../../../bridge";
import { IDLE_CHAT_ENGINE } from "./engine";

/** Chat is offered on Live, and on the test branches only while developer mode is open. */
export function chatEligible(branch: Branch, devAvailable: boolean, devUnlocked: boolean): boolean {
  if (branch === "prod") return true;
  return (branch === "test" || branch === "dev") && devAvailable && devUnlocked;
}

/**
 * The chat as the main page sees it: whether it is offered, the engine's state, and the panel's
 * open state with the header button's pulse (which opening the panel ends).
 */
export function useChat(access: {
  branch: Branch;
  devModeAvailable: boolean;
  devModeUnlocked: boolean;
}) {
  const [open, setOpen] = useState(false);
  const [pulse, setPulse] = useState(false);
  const openPanel = useCallback(() => {
    setOpen(true);
    setPulse(false);
    trackLauncherEvent("chat_open").catch(() => {});
  }, []);
  const closePanel = useCallback(() => setOpen(false), []);
  return {
    available: chatEligible(access.branch, access.devModeAvailable, access.devModeUnlocked),
    engine: IDLE_CHAT_ENGINE,
    open,
    pulse,
    openPanel,
    closePanel,
  };
}

export type Chat = ReturnType<typeof useChat>;
