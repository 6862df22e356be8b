import { Bell, LogIn, Trash2 } from "lucide-react";
import { useId, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import type { PushFeedItem } from "../../../bridge";
import { IconButton } from "../../../components/IconButton";
import { badgeText } from "../../../lib/badge";
import { useLayer } from "../../../lib/useLayer";
import { categoryColour } from "./categoryColour";
import { relativeTime } from "./relativeTime";
import type { PushFeed } from "./usePushFeed";

export interface NotificationsPanelProps {
  /** The held items and how many are unread. */
  feed: PushFeed;
  signedIn: boolean;
  /** Absent while accounts are not available on the branch. */
  onSignIn?: () => void;
}

/** The header's bell with its panel. */
export function NotificationsPanel({ feed, signedIn = true, onSignIn }: NotificationsPanelProps) {
  const { t } = useTranslation();
  const [open, setOpen] = useState(false);
  const toggleBox = useRef<HTMLDivElement>(null);
  const panel = useRef<HTMLDivElement>(null);
  const titleId = useId();
  const close = () => setOpen(false);
  useLayer(open, panel, { onEscape: close, onPressOutside: close, toggle: toggleBox });

  const toggle = () => {
    // Only opening acknowledges: what the panel shows then counts as seen.
    if (!open) feed.open();
    setOpen(!open);
  };
  const now = Date.now();

  return (
    <div className="relative">
      <div ref={toggleBox}>
        <IconButton label={t("notifications.heading")} onClick={toggle} expanded={open}>
          <Bell size={18} aria-hidden="true" />
          {feed.unread > 0 && (
            <span
              data-testid="bell-badge"
              className="absolute -right-1.5 -top-1.5 flex h-[18px] min-w-[18px] items-center justify-center rounded-full bg-vantorel-pink px-1 text-[10px] font-bold leading-none text-white shadow-panel"
            >
              {badgeText(feed.unread)}
            </span>
          )}
        </IconButton>
      </div>
      {open && (
        <div
          ref={panel}
          role="dialog"
          aria-labelledby={titleId}
          tabIndex={-1}
          className="absolute right-0 top-full z-40 mt-2 w-[340px] max-w-[90vw] overflow-hidden rounded-xl border border-vantorel-border bg-gradient-to-b from-vantorel-panel to-vantorel-panel-dark shadow-panel-lg focus:outline-none"
        >
          <div className="flex items-center justify-between gap-3 border-b border-vantorel-border-dim px-4 py-3">
            <div className="flex min-w-0 flex-col">
              <h2 id={titleId} className="font-display text-base text-vantorel-text">
                {t("notifications.heading")}
              </h2>
              <span className="ecosystem-section-label">{t("notifications.live_feed")}</span>
            </div>
            {feed.items.length > 0 && (
              <button
                type="button"
                aria-label={t("notifications.clear")}
                title={t("notifications.clear")}
                onClick={() => void feed.clear()}
                className="ecosystem-control-surface inline-flex h-8 w-8 shrink-0 items-center justify-center focus-visible:outline focus-visible:outline-2 focus-visible:outline-vantorel-cyan"
              >
                <Trash2 size={15} aria-hidden="true" />
              </button>
            )}
          </div>
          {!signedIn && onSignIn && (
            <button
              type="button"
              onClick={() => {
                close();
                onSignIn();
              }}
              className="flex w-full items-center gap-3 border-b border-vantorel-border-dim bg-vantorel-accent/10 px-4 py-3 text-left text-xs text-vantorel-text-dim transition-colors hover:bg-vantorel-accent/20 focus-visible:outline focus-visible:outline-2 focus-visible:outline-offset-[-2px] focus-visible:outline-vantorel-cyan"
            >
              <LogIn size={16} aria-hidden="true" className="shrink-0 text-vantorel-cyan" />
              <span className="flex-1">{t("notifications.signin_pitch")}</span>
              <span className="shrink-0 rounded-full bg-vantorel-accent px-2.5 py-1 text-[11px] font-bold text-white">
                {t("settings.account.sign_in")}
              </span>
            </button>
          )}
          {feed.items.length === 0 ? (
            <div className="px-4 py-8 text-center">
              <p className="text-sm font-semibold text-vantorel-text">
                {t("notifications.empty_title")}
              </p>
              <p className="mt-1 text-xs text-vantorel-text-muted">
                {t("notifications.empty_body")}
              </p>
            </div>
          ) : (
            <ul className="max-h-[60vh] overflow-y-auto py-1">
              {feed.items.map((item) => (
                <FeedRow key={item.id} item={item} now={now} />
              ))}
            </ul>
          )}
        </div>
      )}
    </div>
  );
}

function FeedRow({ item, now }: { item: PushFeedItem; now: number }) {
  return (
    <li className="flex gap-3 px-4 py-2.5">
      <span
        aria-hidden="true"
        data-testid="category-dot"
        className="mt-1.5 h-2 w-2 shrink-0 rounded-full"
        style={{ backgroundColor: categoryColour(item.category) }}
      />
      <div className="min-w-0 flex-1">
        <div className="flex items-baseline gap-2">
          <p className="min-w-0 flex-1 truncate text-sm font-semibold text-vantorel-text">
            {item.title}
          </p>
          <span className="shrink-0 text-[11px] font-bold tracking-wider text-vantorel-text-muted [font-variant:small-caps]">
            {relativeTime(item.created_at, now)}
          </span>
        </div>
        <p className="mt-0.5 break-words text-xs text-vantorel-text-muted">{item.body}</p>
      </div>
    </li>
  );
}
