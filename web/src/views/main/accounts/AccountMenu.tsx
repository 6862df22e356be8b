import type { ReactElement } from "react";
import type { AccountListEntry, AccountSummary } from "../../../bridge";

export interface AccountMenuProps {
  playerSession: AccountSummary | null;
  accounts: readonly AccountListEntry[];
  onSignIn?: () => void;
  onSignOut?: () => void;
  onSwitchAccount?: (playerId: number) => void;
  onRemoveAccount?: (playerId: number) => void;
  onCopyId?: () => void;
}

/** The header's account menu (shown only while accounts are available). */
export const AccountMenu: (props: AccountMenuProps) => ReactElement | null = () => null;
