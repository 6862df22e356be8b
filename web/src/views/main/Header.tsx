import { MessageCircle, RefreshCw, Settings } from "lucide-react";
import { useTranslation } from "react-i18next";
import type { AccountListEntry, AccountSummary, PushFeedItem } from "../../bridge";
import { AccountMenu } from "./accounts/AccountMenu";
import { NotificationsPanel } from "./accounts/NotificationsPanel";
import { IconButton } from "./IconButton";
import { badgeText } from "./state/refresh";

export interface HeaderProps {
  onOpenSettings: () => void;
  /** A launcher update is known: a dot on the gear. */
  updateAvailable: boolean;
  /** Runs a refresh step. */
  onRefresh: () => void;
  /** A status check is under way: the refresh button is disabled and spins. */
  isRefreshing: boolean;
  notifItems: readonly PushFeedItem[];
  notifUnread: number;
  onNotifOpen?: () => void;
  onNotifClear?: () => void;
  /** Chat is eligible on this branch: the chat button is shown. */
  chatAvailable: boolean;
  chatUnread: number;
  chatPulse: boolean;
  onOpenChat: () => void;
  playerSession: AccountSummary | null;
  accounts: readonly AccountListEntry[];
  /** Accounts are offered on this branch: the account menu is shown. */
  accountAvailable: boolean;
  /** Opens the login dialog; absent while accounts are not available. */
  onSignIn?: () => void;
  onSignOut?: () => void;
  onSwitchAccount?: (playerId: number) => void;
  onRemoveAccount?: (playerId: number) => void;
  onCopyId?: () => void;
}

/** The fixed bar at the top of the main page: the wordmark and the header's buttons. */
export function Header(props: HeaderProps) {
  const { t } = useTranslation();
  const { isRefreshing, chatUnread, chatPulse } = props;
  return (
    <header className="ecosystem-header-shell fixed inset-x-0 top-0 z-30 h-20">
      <div className="mx-auto flex h-full max-w-[1152px] items-center justify-between gap-4 px-5">
        <img
          src="/brand/wordmark.png"
          alt="Vantorel"
          draggable={false}
          className="h-12 w-auto select-none drop-shadow-[0_2px_6px_rgba(0,0,0,0.35)]"
        />
        <nav className="flex items-center gap-2">
          <IconButton label={t("common.refresh")} onClick={props.onRefresh} disabled={isRefreshing}>
            <RefreshCw
              size={18}
              aria-hidden="true"
              className={isRefreshing ? "animate-spin" : ""}
            />
          </IconButton>
          {props.chatAvailable && (
            <IconButton label={t("chat.title")} onClick={props.onOpenChat}>
              {chatPulse && (
                <span
                  aria-hidden="true"
                  data-testid="chat-pulse"
                  className="pointer-events-none absolute inset-0 rounded-lg ring-2 ring-vantorel-pink motion-safe:animate-ping motion-reduce:hidden"
                />
              )}
              <MessageCircle size={18} aria-hidden="true" />
              {chatUnread > 0 && (
                <span className="absolute -right-1.5 -top-1.5 flex h-[18px] min-w-[18px] items-center justify-center rounded-full bg-vantorel-pink px-1 text-[10px] font-bold leading-none text-white shadow-panel">
                  {badgeText(chatUnread)}
                </span>
              )}
            </IconButton>
          )}
          <NotificationsPanel
            items={props.notifItems}
            unreadCount={props.notifUnread}
            onOpen={props.onNotifOpen}
            onClear={props.onNotifClear}
            signedIn={props.accountAvailable && props.playerSession !== null}
            onSignIn={props.accountAvailable ? props.onSignIn : undefined}
          />
          {props.accountAvailable && (
            <AccountMenu
              playerSession={props.playerSession}
              accounts={props.accounts}
              onSignIn={props.onSignIn}
              onSignOut={props.onSignOut}
              onSwitchAccount={props.onSwitchAccount}
              onRemoveAccount={props.onRemoveAccount}
              onCopyId={props.onCopyId}
            />
          )}
          <IconButton label={t("settings.title")} onClick={props.onOpenSettings}>
            <Settings size={18} aria-hidden="true" />
            {props.updateAvailable && (
              <span
                data-testid="update-dot"
                aria-hidden="true"
                className="absolute right-1 top-1 h-2.5 w-2.5 rounded-full bg-vantorel-pink ring-2 ring-[var(--ecosystem-menu-surface)]"
              />
            )}
          </IconButton>
        </nav>
      </div>
    </header>
  );
}
