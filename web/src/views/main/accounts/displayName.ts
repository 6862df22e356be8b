import type { AccountSummary } from "../../../bridge";

/** How an account is named on screen: its nickname, or "#" and its player id when it has none. */
export function displayName(account: Pick<AccountSummary, "player_id" | "nickname">): string {
  const nickname = account.nickname?.trim() ?? "";
  return nickname !== "" ? nickname : `#${account.player_id}`;
}

/** Whether the account has a nickname of its own (the menu then adds its id in small type). */
export function hasNickname(account: Pick<AccountSummary, "nickname">): boolean {
  return (account.nickname?.trim() ?? "") !== "";
}
