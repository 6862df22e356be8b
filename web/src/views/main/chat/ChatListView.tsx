import { Users } from "lucide-react";
import { useTranslation } from "react-i18next";
import { badgeText } from "../../../lib/badge";
import type { ChatListEntry as Entry, ChatLists } from "./lists";
import { PlayerAvatar } from "./PlayerAvatar";
import { shownText } from "./text";
import { relativeAge } from "./time";

function Age(props: { time: string | null; now: number; className?: string }) {
  const { t } = useTranslation();
  const age = relativeAge(props.time, props.now);
  if (!age) return null;
  return <span className={props.className}>{t(age.key, { n: age.n })}</span>;
}

function ChatListEntry(props: {
  entry: Entry;
  me: number | null;
  now: number;
  onOpen: () => void;
}) {
  const { t } = useTranslation();
  const { entry, now } = props;
  const name = entry.nickname ?? t("chat.peer", { id: entry.peerId });
  const unread = entry.unread > 0;
  const last = entry.lastMessage;
  const presence =
    entry.online === undefined ? null : entry.online ? t("chat.online") : t("chat.offline");
  return (
    <li>
      <button
        type="button"
        onClick={props.onOpen}
        className="flex w-full items-center gap-3 rounded-lg px-2 py-2 text-left hover:bg-vantorel-panel-hover focus-visible:outline focus-visible:outline-2 focus-visible:outline-vantorel-cyan"
      >
        <PlayerAvatar id={entry.peerId} name={entry.nickname} size={36} online={entry.online} />
        {presence && <span className="sr-only">{presence}</span>}
        <span className="min-w-0 flex-1">
          <span className="flex items-baseline gap-2">
            <span
              className={`min-w-0 flex-1 truncate text-sm font-semibold text-vantorel-text ${
                entry.online === false && !unread ? "opacity-75" : ""
              }`}
            >
              {name}
            </span>
            {last && (
              <Age
                time={last.created_at}
                now={now}
                className={`shrink-0 text-[11px] ${
                  unread ? "font-semibold text-vantorel-accent-bright" : "text-vantorel-text-muted"
                }`}
              />
            )}
          </span>
          <span className="mt-0.5 flex items-center gap-2">
            <span
              className={`min-w-0 flex-1 truncate text-xs ${
                unread ? "font-semibold text-vantorel-text" : "text-vantorel-text-muted"
              }`}
            >
              {last ? (
                last.sender_id === props.me ? (
                  t("chat.preview_you", { text: shownText(last.text) })
                ) : (
                  shownText(last.text)
                )
              ) : entry.online ? (
                <span className="text-vantorel-cyan">{t("chat.online")}</span>
              ) : (
                <>
                  {t("chat.offline")}
                  {relativeAge(entry.lastSeen, now) && (
                    <>
                      {" · "}
                      <Age time={entry.lastSeen} now={now} />
                    </>
                  )}
                </>
              )}
            </span>
            {unread && (
              <span className="flex h-[18px] min-w-[18px] shrink-0 items-center justify-center rounded-full bg-vantorel-accent px-1 text-[10px] font-bold text-white">
                <span aria-hidden="true">{badgeText(entry.unread)}</span>
                <span className="sr-only">{t("chat.unread", { count: entry.unread })}</span>
              </span>
            )}
          </span>
        </span>
      </button>
    </li>
  );
}

/** The list view: the player's own id, then Chats and Friends. */
export function ChatListView(props: {
  lists: ChatLists;
  me: number | null;
  now: number;
  onOpen: (peer: number) => void;
}) {
  const { t } = useTranslation();
  const { lists, me, now } = props;
  const empty = lists.chats.length === 0 && lists.friends.length === 0;
  const section = (title: string, entries: Entry[], extra?: string) => (
    <section className="mt-3 first:mt-0">
      <h3 className="ecosystem-section-label flex items-center justify-between px-2 pb-1">
        <span>{title}</span>
        {extra && <span className="normal-case tracking-normal text-vantorel-cyan">{extra}</span>}
      </h3>
      <ul>
        {entries.map((e) => (
          <ChatListEntry
            key={e.peerId}
            entry={e}
            me={me}
            now={now}
            onOpen={() => props.onOpen(e.peerId)}
          />
        ))}
      </ul>
    </section>
  );
  return (
    <>
      <p
        title={t("chat.your_id_hint")}
        className="border-b border-vantorel-border-dim px-4 py-2 text-xs text-vantorel-text-muted"
      >
        {t("chat.your_id", { id: me ?? "—" })} · {t("chat.your_id_hint")}
      </p>
      {empty ? (
        <div className="flex flex-1 flex-col items-center justify-center gap-2 px-6 text-center">
          <Users size={32} aria-hidden="true" className="text-vantorel-text-muted" />
          <p className="font-semibold text-vantorel-text">{t("chat.friends_empty_title")}</p>
          <p className="text-sm text-vantorel-text-muted">{t("chat.friends_empty_body")}</p>
        </div>
      ) : (
        <div className="min-h-0 flex-1 overflow-y-auto px-2 py-3">
          {lists.chats.length > 0 && section(t("chat.chats_header"), lists.chats)}
          {section(
            t("chat.friends_header"),
            lists.friends,
            lists.onlineFriends > 0
              ? t("chat.in_game_count", { count: lists.onlineFriends })
              : undefined,
          )}
        </div>
      )}
    </>
  );
}
