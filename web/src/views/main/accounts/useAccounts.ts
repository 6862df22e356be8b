import { useCallback, useState } from "react";
import type { AccountListEntry, AccountSummary, Branch } from "../../../bridge";

/** Accounts (sign-in, saved accounts) are offered on every branch but Public Test. */
export function accountsAvailable(branch: Branch): boolean {
  return branch !== "public_test";
}

/**
 * The player's accounts as the page knows them: the signed-in one, the saved ones, whether
 * accounts are offered on the branch, and the login dialog's open state.
 */
export function useAccounts(branch: Branch) {
  const [current] = useState<AccountSummary | null>(null);
  const [saved] = useState<AccountListEntry[]>([]);
  const [loginOpen, setLoginOpen] = useState(false);
  const openLogin = useCallback(() => setLoginOpen(true), []);
  const closeLogin = useCallback(() => setLoginOpen(false), []);
  return {
    available: accountsAvailable(branch),
    branch,
    current,
    saved,
    loginOpen,
    openLogin,
    closeLogin,
  };
}

export type Accounts = ReturnType<typeof useAccounts>;
