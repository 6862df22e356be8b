import { useCallback, useState } from "react";
import { getBranch, isDevModeAvailable, isDevModeUnlocked } from "../../../bridge";
import type { Branch } from "../../../bridge";
import { useMountedRef } from "../../../lib/useMountedRef";

const BRANCHES: readonly Branch[] = ["prod", "public_test", "test", "dev"];

export function isBranch(value: unknown): value is Branch {
  return typeof value === "string" && (BRANCHES as readonly string[]).includes(value);
}

/**
 * Developer mode and the effective branch, read together. A failed or unusable read leaves all
 * three values as they were.
 */
export function useDevState() {
  const mounted = useMountedRef();
  const [devModeAvailable, setDevModeAvailable] = useState(false);
  const [devModeUnlocked, setDevModeUnlocked] = useState(false);
  const [branch, setBranch] = useState<Branch>("prod");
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
