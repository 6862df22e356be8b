import { ChevronDown, LoaderCircle } from "lucide-react";
import { Fragment, useEffect, useLayoutEffect, useRef, useState } from "react";
import type { RefObject } from "react";
import { useTranslation } from "react-i18next";
import { Composer } from "./Composer";
import type { ComposerHandle } from "./Composer";
import type { ChatEngine } from "./engine";
import { MessageBubble } from "./MessageBubble";
import type { HeldMessage } from "./messages";
import { PlayerAvatar } from "./PlayerAvatar";
import { dayKey, dayLabel, isGroupedWith } from "./time";

/** Closer than this to the bottom, the log follows new messages. */
const FOLLOW_DISTANCE_PX = 48;

function bubbleKey(m: HeldMessage): string {
  return m.client_id ? `${m.sender_id}:${m.client_id}` : `id:${m.message_id}`;
}

function DaySeparator(props: { time: string; now: number }) {
  const { t, i18n } = useTranslation();
  const label = dayLabel(props.time, props.now, i18n.language);
  return (
    <div className="my-3 flex justify-center">
      <span className="rounded-full bg-vantorel-bg-darker/70 px-2.5 py-0.5 text-[10px] font-semibold uppercase tracking-wider text-vantorel-text-muted">
        {"key" in label ? t(label.key) : label.text}
      </span>
    </div>
  );
}

/** The open conversation: its history, day separators, bubbles and the composer. */
export function ConversationView(props: {
  chat: ChatEngine;
  peer: number;
  peerName: string;
  peerOnline?: boolean;
  nicknames: Map<number, string>;
  now: number;
  composer: RefObject<ComposerHandle>;
}) {
  const { t } = useTranslation();
  const { chat, peer, now } = props;
  const thread = chat.threads[peer] ?? [];
  const log = useRef<HTMLDivElement>(null);
  const following = useRef(true);
  const [jumpShown, setJumpShown] = useState(false);
  const reduceMotion = useRef(
    typeof matchMedia === "function" && matchMedia("(prefers-reduced-motion: reduce)").matches,
  );

  const scrollToBottom = (smooth: boolean) => {
    const el = log.current;
    if (!el) return;
    el.scrollTo({
      top: el.scrollHeight,
      behavior: smooth && !reduceMotion.current ? "smooth" : "auto",
    });
  };

  useEffect(() => {
    following.current = true;
  }, [peer]);

  const lastId = thread.length ? thread[thread.length - 1].message_id : null;
  useLayoutEffect(() => {
    if (following.current) {
      scrollToBottom(false);
      setJumpShown(false);
    } else {
      setJumpShown(true);
    }
  }, [lastId, peer]);

  // "Load earlier" keeps what the player looks at: the page goes in above it, and the scroll
  // position grows by the height it added.
  const restore = useRef<{ height: number; top: number } | null>(null);
  const firstId = thread.length ? thread[0].message_id : null;
  useLayoutEffect(() => {
    const el = log.current;
    const saved = restore.current;
    if (!el || !saved) return;
    el.scrollTop = saved.top + (el.scrollHeight - saved.height);
    if (!chat.loadingOlder[peer]) restore.current = null;
  }, [firstId, chat.loadingOlder, peer]);

  const loadOlder = () => {
    const el = log.current;
    if (el) restore.current = { height: el.scrollHeight, top: el.scrollTop };
    void chat.loadOlder(peer);
  };

  const onScroll = () => {
    const el = log.current;
    if (!el) return;
    const near = el.scrollHeight - el.scrollTop - el.clientHeight < FOLLOW_DISTANCE_PX;
    following.current = near;
    if (near) setJumpShown(false);
  };

  return (
    <>
      <div className="relative min-h-0 flex-1">
        <div
          ref={log}
          role="log"
          aria-live="polite"
          aria-label={props.peerName}
          onScroll={onScroll}
          className="h-full overflow-y-auto px-4 pb-3 pt-2"
        >
          {chat.hasMore[peer] && (
            <div className="flex justify-center py-2">
              <button
                type="button"
                onClick={loadOlder}
                disabled={chat.loadingOlder[peer]}
                className="inline-flex items-center gap-1.5 rounded-full border border-vantorel-border-dim px-3 py-1 text-xs text-vantorel-text-dim hover:bg-vantorel-panel-hover disabled:opacity-60"
              >
                {chat.loadingOlder[peer] && (
                  <LoaderCircle size={12} aria-hidden="true" className="motion-safe:animate-spin" />
                )}
                {t("chat.load_earlier")}
              </button>
            </div>
          )}
          {thread.length === 0 ? (
            chat.loadingThread[peer] ? (
              <div className="flex h-full items-center justify-center">
                <LoaderCircle
                  size={22}
                  aria-hidden="true"
                  className="text-vantorel-text-muted motion-safe:animate-spin"
                />
              </div>
            ) : (
              <div className="flex h-full flex-col items-center justify-center gap-2 text-center">
                <PlayerAvatar
                  id={peer}
                  name={props.nicknames.get(peer) ?? null}
                  size={48}
                  online={props.peerOnline}
                />
                <p className="font-semibold text-vantorel-text">{props.peerName}</p>
                <p className="text-sm text-vantorel-text-muted">{t("chat.thread_empty")}</p>
              </div>
            )
          ) : (
            thread.map((m, i) => {
              const prev = i > 0 ? thread[i - 1] : null;
              const newDay = prev === null || dayKey(prev.created_at) !== dayKey(m.created_at);
              return (
                <Fragment key={bubbleKey(m)}>
                  {newDay && <DaySeparator time={m.created_at} now={now} />}
                  <MessageBubble
                    message={m}
                    own={m.sender_id === chat.me}
                    grouped={!newDay && prev !== null && isGroupedWith(prev, m)}
                    senderName={props.nicknames.get(m.sender_id) ?? null}
                    onRetry={() => chat.retry(peer, m.client_id)}
                  />
                </Fragment>
              );
            })
          )}
        </div>
        {jumpShown && (
          <button
            type="button"
            aria-label={t("chat.jump_latest")}
            title={t("chat.jump_latest")}
            onClick={() => {
              following.current = true;
              setJumpShown(false);
              scrollToBottom(true);
            }}
            className="absolute bottom-3 right-4 flex h-9 w-9 items-center justify-center rounded-full border border-vantorel-border bg-vantorel-panel text-vantorel-text shadow-panel-lg hover:bg-vantorel-panel-hover"
          >
            <ChevronDown size={18} aria-hidden="true" />
          </button>
        )}
      </div>
      <Composer
        ref={props.composer}
        onSend={(text) => {
          following.current = true;
          chat.send(peer, text);
        }}
      />
    </>
  );
}
