import type { ReactElement } from "react";
import type { AccountSummary, Branch } from "../../../bridge";

export interface LoginDialogProps {
  open: boolean;
  onClose: () => void;
  onLoggedIn?: (account: AccountSummary) => void;
  /** The front end's current branch (its notice and error wording depend on it). */
  branch: Branch;
}

/** The sign-in dialog's layer (mounted only while accounts are available). */
export const LoginDialog: (props: LoginDialogProps) => ReactElement | null = () => null;
