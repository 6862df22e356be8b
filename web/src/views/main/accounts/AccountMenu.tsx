import { Check, Copy, LogIn, LogOut, User, UserPlus, X } from "lucide-react";
import { useId, useRef, useState } from "react";
import type { ReactNode } from "react";
import { useTranslation } from "react-i18next";
import type { AccountListEntry } from "../../../bridge";
import { useLayer } from "../../../lib/useLayer";
import { displayName, hasNickname } from "./displayName";
import type { Accounts } from "./useAccounts";

export interface AccountMenuProps {
  /** The signed-in account, the saved ones, and the login dialog's opener. */
  accounts: Accounts;
}

const focusRing =
  "focus-visible:outline focus-visible:outline-2 focus-visible:outline-offset-[-2px] focus-visible:outline-vantorel-cyan";

/**
 * The header's account menu (shown only while accounts are available): an empty slot until the
 * page knows who is signed in, then the account's button or the offer to sign in.
 */
export function AccountMenu({ accounts }: AccountMenuProps) {
  const { t } = useTranslation();
  const { current, saved } = accounts;
  const [open, setOpen] = useState(false);
  const shown = open && current !== null;
  const toggle = useRef<HTMLButtonElement>(null);
  const menu = useRef<HTMLDivElement>(null);
  const menuId = useId();
  const close = () => setOpen(false);
  useLayer(shown, menu, { onEscape: close, onPressOutside: close, toggle, arrowRole: "menuitem" });

  if (!accounts.known) {
    // Who is signed in is still to come: an empty slot the size of the account button, never an
    // offer to sign in that the answer may take back.
    return (
      <div
        data-first-frame="account"
        aria-hidden="true"
        className="ecosystem-control-surface pointer-events-none h-10 w-32 shrink-0 opacity-40"
      />
    );
  }

  if (!current) {
    return (
      <button
        type="button"
        data-first-frame="account"
        onClick={accounts.openLogin}
        className={`ecosystem-control-surface inline-flex h-10 shrink-0 items-center gap-2 px-3 text-sm font-semibold ${focusRing}`}
      >
        <LogIn size={16} aria-hidden="true" />
        {t("settings.account.sign_in")}
      </button>
    );
  }

  /** Every item but the active row closes the menu before it acts. */
  const item = (operation: () => void) => () => {
    close();
    operation();
  };

  return (
    <div className="relative">
      <button
        ref={toggle}
        type="button"
        data-first-frame="account"
        aria-haspopup="menu"
        aria-expanded={shown}
        aria-controls={shown ? menuId : undefined}
        onClick={() => setOpen((was) => !was)}
        className={`ecosystem-control-surface inline-flex h-10 shrink-0 items-center gap-2 px-3 text-sm font-semibold ${focusRing}`}
      >
        <User size={16} aria-hidden="true" className="shrink-0" />
        <span className="max-w-[144px] truncate">{displayName(current)}</span>
      </button>
      {shown && (
        <div
          ref={menu}
          id={menuId}
          role="menu"
          aria-label={t("header.account")}
          className="absolute right-0 top-full z-40 mt-2 w-64 overflow-hidden rounded-xl border border-vantorel-border bg-gradient-to-b from-vantorel-panel to-vantorel-panel-dark py-1.5 shadow-panel-lg"
        >
          <p className="ecosystem-section-label px-3 pb-1 pt-1.5">{t("header.saved_accounts")}</p>
          {saved.map((entry) => (
            <AccountRow
              key={`${entry.branch}:${entry.player_id}`}
              entry={entry}
              onSwitch={item(() => void accounts.switchAccount(entry.player_id))}
              onRemove={item(() => void accounts.removeAccount(entry.player_id))}
            />
          ))}
          <div className="my-1.5 border-t border-vantorel-border-dim" />
          <MenuItem icon={<Copy size={16} />} onClick={item(() => void accounts.copyId())}>
            {t("header.copy_id")}
          </MenuItem>
          <MenuItem icon={<UserPlus size={16} />} onClick={item(accounts.openLogin)}>
            {t("header.add_account")}
          </MenuItem>
          <MenuItem
            icon={<LogOut size={16} />}
            onClick={item(() => void accounts.signOut().catch(() => {}))}
          >
            {t("settings.account.sign_out")}
          </MenuItem>
        </div>
      )}
    </div>
  );
}

function MenuItem(props: { icon: ReactNode; onClick: () => void; children: ReactNode }) {
  return (
    <button
      type="button"
      role="menuitem"
      onClick={props.onClick}
      className={`flex w-full items-center gap-2.5 px-3 py-2 text-left text-sm text-vantorel-text-dim transition-colors hover:bg-vantorel-panel-hover hover:text-vantorel-text ${focusRing}`}
    >
      <span aria-hidden="true" className="shrink-0">
        {props.icon}
      </span>
      {props.children}
    </button>
  );
}

function AccountRow(props: {
  entry: AccountListEntry;
  onSwitch: () => void;
  onRemove: () => void;
}) {
  const { t } = useTranslation();
  const { entry } = props;
  const Icon = entry.active ? Check : User;
  return (
    <div className="flex items-stretch">
      <button
        type="button"
        role="menuitem"
        aria-current={entry.active ? "true" : undefined}
        // The active row stays as it is, with the menu open.
        onClick={entry.active ? undefined : props.onSwitch}
        className={`flex min-w-0 flex-1 items-center gap-2.5 py-2 pl-3 pr-1 text-left text-sm transition-colors hover:bg-vantorel-panel-hover ${focusRing} ${
          entry.active ? "text-vantorel-text" : "text-vantorel-text-dim"
        }`}
      >
        <Icon
          size={16}
          aria-hidden="true"
          className={`shrink-0 ${entry.active ? "text-vantorel-cyan" : ""}`}
        />
        <span className="flex min-w-0 flex-1 flex-col">
          <span className="truncate">{displayName(entry)}</span>
          {hasNickname(entry) && (
            <span className="text-[11px] text-vantorel-text-muted">#{entry.player_id}</span>
          )}
        </span>
        {entry.active && (
          <span className="shrink-0 rounded-full bg-vantorel-accent/30 px-2 py-0.5 text-[10px] font-bold uppercase tracking-wider text-vantorel-text">
            {t("header.active_account")}
          </span>
        )}
      </button>
      <button
        type="button"
        role="menuitem"
        aria-label={t("header.remove_account", { id: entry.player_id })}
        title={t("header.remove_account", { id: entry.player_id })}
        onClick={props.onRemove}
        className={`flex w-9 shrink-0 items-center justify-center text-vantorel-text-muted transition-colors hover:bg-vantorel-panel-hover hover:text-vantorel-pink ${focusRing}`}
      >
        <X size={14} aria-hidden="true" />
      </button>
    </div>
  );
}
