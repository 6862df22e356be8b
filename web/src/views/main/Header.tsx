import { MessageCircle, RefreshCw, Settings } from "lucide-react";
import { useTranslation } from "react-i18next";
import { IconButton } from "../../components/IconButton";
import { badgeText } from "../../lib/badge";
import { useFirstFrameKnown } from "../../lib/firstRightFrame";
import { AccountMenu } from "./accounts/AccountMenu";
import type { Accounts } from "./accounts/useAccounts";
import type { Chat } from "./chat/useChat";
import { NotificationsPanel } from "./push/NotificationsPanel";
import type { PushFeed } from "./push/usePushFeed";

export interface HeaderProps {
  onOpenSettings: () => void;
  /** A launcher update is known: a dot on the gear. */
  updateAvailable: boolean;
  /** Runs a refresh step. */
  onRefresh: () => void;
  /** A status check is under way: the refresh button is disabled and spins. */
  isRefreshing: boolean;
  /** The bell's items. */
  feed: PushFeed;
  /** The chat button is shown while chat is offered on the branch. */
  chat: Chat;
  /** The account menu is shown while accounts are offered on the branch. */
  accounts: Accounts;
}

/** The fixed bar at the top of the main page: the wordmark and the header's buttons. */
export function Header(props: HeaderProps) {
  const { t } = useTranslation();
  const { isRefreshing, chat, accounts } = props;
  const chatUnread = chat.engine.totalUnread;
  // Sign-in is offered only where accounts are.
  const onSignIn = accounts.available ? accounts.openLogin : undefined;
  useFirstFrameKnown("account", !accounts.available || accounts.known);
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
          {chat.available && (
            <IconButton label={t("chat.title")} onClick={chat.openPanel}>
              {chat.pulse && (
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
            feed={props.feed}
            signedIn={accounts.available && accounts.current !== null}
            onSignIn={onSignIn}
          />
          {accounts.available && <AccountMenu accounts={accounts} />}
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
