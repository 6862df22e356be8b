import type { ReactElement } from "react";
import type { Accounts } from "./useAccounts";

export interface AccountMenuProps {
  /** The signed-in account, the saved ones, and the login dialog's opener. */
  accounts: Accounts;
}

/** The header's account menu (shown only while accounts are available). */
export const AccountMenu: (props: AccountMenuProps) => ReactElement | null = () => null;
