import type { ReactElement } from "react";
import type { Accounts } from "./useAccounts";

export interface LoginDialogProps {
  /** The dialog's open state, and the branch (its notice and error wording depend on it). */
  accounts: Accounts;
}

/** The sign-in dialog's layer (mounted only while accounts are available). */
export const LoginDialog: (props: LoginDialogProps) => ReactElement | null = () => null;
