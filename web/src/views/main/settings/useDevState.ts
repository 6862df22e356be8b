import { useCallback, useState } from "react";
import { earlyAnswer, getBranch, isDevModeAvailable, isDevModeUnlocked } from "../../../bridge";
import type { Branch } from "../../../bridge";
import { useMountedRef } from "../../../lib/useMountedRef";

const BRANCHES: readonly Branch[] = ["prod", "public_test", "test", "dev"];

export function isBranch(value: unknown): value is Branch {
  return typeof value === "string" && (BRANCHES as readonly string[]).includes(value);
}

interface DevAnswers {
  available: boolean;
  unlocked: boolean;
  branch: Branch;
}

/** The three answers of the page's first-frame reads, when all of them came and are usable. */
function earlyDevState(): DevAnswers {
  const available = earlyAnswer<unknown>("is_dev_mode_available");
  const unlocked = earlyAnswer<unknown>("is_dev_mode_unlocked");
  const branch = earlyAnswer<unknown>("get_branch");
  if (available === undefined || unlocked === undefined || !isBranch(branch)) {
    return { available: false, unlocked: false, branch: "prod" };
  }
  return { available: available === true, unlocked: unlocked === true, branch };
}

/**
 * Developer mode and the effective branch, read together. A failed or unusable read leaves all
 * three values as they were. They start from the page's first-frame answers when all three came.
 */
export function useDevState() {
  const mounted = useMountedRef();
  const [early] = useState(earlyDevState);
  const [devModeAvailable, setDevModeAvailable] = useState(early.available);
  const [devModeUnlocked, setDevModeUnlocked] = useState(early.unlocked);
  const [branch, setBranch] = useState<Branch>(early.branch);
  const [branchBusy, setBranchBusy] = useState(false);

  /** Answers the branch read, or null when the load failed. */
  const load = useCallback(async (): Promise<Branch | null> => {
    try {
      const [available, unlocked, effective] = await Promise.all([
        isDevModeAvailable(),
        isDevModeUnlocked(),
        getBranch(),
      ]);
      if (!isBranch(effective)) return null;
      if (mounted.current) {
        setDevModeAvailable(available === true);
        setDevModeUnlocked(unlocked === true);
        setBranch(effective);
      }
      return effective;
    } catch {
      return null;
    }
  }, [mounted]);

  return {
    devModeAvailable,
    devModeUnlocked,
    branch,
    branchBusy,
    setBranchBusy,
    load,
  };
}

export type DevState = ReturnType<typeof useDevState>;
