import { useCallback, useEffect, useRef, useState } from "react";
import { TIMEOUTS, checkServerStatus, withTimeout } from "../../../bridge";
import type { Branch } from "../../../bridge";
import { useMountedRef } from "../../../lib/useMountedRef";
import type { ServerStatusLine } from "./ServerLine";

/** The server status line is checked this often, visible or not. */
export const SERVER_STATUS_PERIOD_MS = 45_000;

/**
 * The game server line of the hero card: checked at once and every 45 s, and again from the
 * start whenever the branch changes. An answer counts only when it is the newest check's and
 * names the branch shown at the moment it arrives.
 */
export function useServerStatus(branch: Branch) {
  const mounted = useMountedRef();
  const [serverStatus, setServerStatus] = useState<ServerStatusLine>("checking");
  const [playerCount, setPlayerCount] = useState<number | null>(null);
  const generation = useRef(0);
  const branchRef = useRef(branch);
  branchRef.current = branch;

  const check = useCallback(async (): Promise<void> => {
    const mine = ++generation.current;
    const current = () => mounted.current && generation.current === mine;
    setServerStatus("checking");
    try {
      const { ms, text } = TIMEOUTS.checkServerStatus;
      const answer = await withTimeout(checkServerStatus(), ms, text);
      if (!current()) return;
      if (!answer || typeof answer !== "object") throw new Error("no server status");
      // An answer for another branch is ignored; the line waits for the next check.
      if (answer.branch !== branchRef.current) return;
      setServerStatus(answer.online === true ? "online" : "offline");
      setPlayerCount(typeof answer.player_count === "number" ? answer.player_count : null);
    } catch {
      if (!current()) return;
      setServerStatus("offline");
      setPlayerCount(null);
    }
  }, [mounted]);

  const invalidate = useCallback(() => {
    generation.current++;
  }, []);

  useEffect(() => {
    void check();
    const timer = window.setInterval(() => void check(), SERVER_STATUS_PERIOD_MS);
    return () => {
      window.clearInterval(timer);
      // A check still under way for the old branch applies nothing.
      invalidate();
    };
  }, [branch, check, invalidate]);

  return { serverStatus, playerCount };
}

export type ServerStatus = ReturnType<typeof useServerStatus>;
