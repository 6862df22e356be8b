import { ArrowLeft, LoaderCircle } from "lucide-react";
import { useEffect, useMemo, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { useLayer } from "../../../lib/useLayer";
import { ChatListView } from "./ChatListView";
import type { ComposerHandle } from "./Composer";
import { ConversationView } from "./ConversationView";
import type { ChatEngine } from "./engine";
import { buildChatLists, nicknameMap } from "./lists";
import { PlayerAvatar } from "./PlayerAvatar";
import { relativeAge } from "./time";
import { CHAT_LAYER } from "./useChat";
import { CloseButton } from "../../../components/CloseButton";

/** Relative times in the panel move on this often while it is open. */
const CLOCK_TICK_MS = 30_000;

export interface ChatPanelProps {
  open: boolean;
  onClose: () => void;
  /** The chat engine's state and operations. */
  chat: ChatEngine;
  /** Sign in again, when the session has gone stale. */
  onRelogin?: () => void;
  /** Opens the sign-in dialog (the teaser's button while signed out). */
  onSignIn?: () => void;
  /** No account is signed in. */
  signedOut: boolean;
}

/** The chat panel's layer, sliding in from the right over the page. */
export function ChatPanel(props: ChatPanelProps) {
  if (!props.open) return null;
  return <OpenChatPanel {...props} />;
}

function OpenChatPanel(props: ChatPanelProps) {
  const { t, i18n } = useTranslation();
  const { chat, onClose, signedOut } = props;
  const panel = useRef<HTMLDivElement>(null);
  const composer = useRef<ComposerHandle>(null);
  const closeButton = useRef<HTMLButtonElement>(null);
  // The slide-in runs only for a window the player is looking at: opened from a chat toast,
  // the window has just come back, and this web view paints a transition that started then
  // only in part.
  const [animate] = useState(() => document.visibilityState === "visible" && document.hasFocus());
  const [entered, setEntered] = useState(!animate);
  const [now, setNow] = useState(() => Date.now());

  const peer = chat.activePeer;
  const close = () => {
    chat.setActivePeer(null);
    onClose();
  };
  // A layer of its own: Tab stays inside, Escape goes back from a conversation to the list and
  // from the list closes, and the focus goes back where it was on closing.
  useLayer(true, panel, {
    onEscape: () => (peer !== null ? chat.setActivePeer(null) : close()),
    onDismiss: close,
    name: CHAT_LAYER,
    initialFocus: closeButton,
  });

  // Each opening: fresh lists, the slide-in and the clock of the relative times.
  const { refreshConversations, refreshSocial } = chat;
  useEffect(() => {
    void refreshConversations();
    void refreshSocial();
    const frame = animate ? requestAnimationFrame(() => setEntered(true)) : 0;
    const clock = window.setInterval(() => setNow(Date.now()), CLOCK_TICK_MS);
    return () => {
      cancelAnimationFrame(frame);
      window.clearInterval(clock);
    };
    // Once per opening: the panel's content mounts when it opens.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, []);

  // The composer has the focus in a conversation; back on the list, the close button (the
  // control that was focused has gone with the conversation).
  const wasInConversation = useRef(false);
  useEffect(() => {
    if (!entered) return;
    if (peer !== null) composer.current?.focus();
    else if (wasInConversation.current) closeButton.current?.focus();
    wasInConversation.current = peer !== null;
  }, [entered, peer]);

  const lists = useMemo(
    () => buildChatLists(chat.friends, chat.conversations, i18n.language),
    [chat.friends, chat.conversations, i18n.language],
  );
  const nicknames = useMemo(() => nicknameMap(chat.friends), [chat.friends]);

  const friend = peer !== null ? chat.friends.find((f) => f.player_id === peer) : undefined;
  const peerName = peer !== null ? (nicknames.get(peer) ?? t("chat.peer", { id: peer })) : "";
  const lastSeen = friend ? relativeAge(friend.last_seen, now) : null;

  return (
    <div className="fixed inset-0 z-40">
      <div
        data-testid="chat-backdrop"
        aria-hidden="true"
        onClick={close}
        className={`absolute inset-0 bg-black/50 ${animate ? "motion-safe:transition-opacity motion-safe:duration-200" : ""} ${
          entered ? "opacity-100" : "opacity-0"
        }`}
      />
      <div
        ref={panel}
        role="dialog"
        aria-modal="true"
        aria-label={t("chat.title")}
        tabIndex={-1}
        className={`absolute inset-y-0 right-0 flex w-full flex-col border-l border-vantorel-border bg-vantorel-panel shadow-panel-lg sm:w-[400px] ${animate ? "motion-safe:transition-transform motion-safe:duration-200 motion-safe:ease-out" : ""} ${
          entered ? "translate-x-0" : "translate-x-full"
        }`}
      >
        <header className="flex h-16 shrink-0 items-center gap-3 border-b border-vantorel-border-dim px-4">
          {peer === null ? (
            <>
              <h2 className="font-display text-xl text-vantorel-text">{t("chat.title")}</h2>
              {!signedOut && (
                <span
                  title={chat.connected ? t("chat.connected") : t("chat.reconnecting")}
                  className={`h-2 w-2 rounded-full ${
                    chat.connected ? "bg-vantorel-cyan" : "bg-vantorel-text-muted/60"
                  }`}
                >
                  <span className="sr-only">
                    {chat.connected ? t("chat.connected") : t("chat.reconnecting")}
                  </span>
                </span>
              )}
              <span className="flex-1" />
            </>
          ) : (
            <>
              <button
                type="button"
                aria-label={t("chat.back")}
                title={t("chat.back")}
                onClick={() => chat.setActivePeer(null)}
                className="ecosystem-control-surface flex h-9 w-9 shrink-0 items-center justify-center"
              >
                <ArrowLeft size={18} aria-hidden="true" />
              </button>
              <PlayerAvatar
                id={peer}
                name={nicknames.get(peer) ?? null}
                size={30}
                online={friend?.online}
              />
              <div className="min-w-0 flex-1">
                <p className="truncate text-sm font-semibold text-vantorel-text">{peerName}</p>
                {friend && (
                  <p className="truncate text-xs">
                    {friend.online ? (
                      <span className="text-vantorel-cyan">{t("chat.online")}</span>
                    ) : (
                      <span className="text-vantorel-text-muted">
                        {t("chat.offline")}
                        {lastSeen && ` · ${t(lastSeen.key, { n: lastSeen.n })}`}
                      </span>
                    )}
                  </p>
                )}
              </div>
            </>
          )}
          <CloseButton
            ref={closeButton}
            onClick={close}
            className="ecosystem-control-surface flex h-9 w-9 shrink-0 items-center justify-center"
            iconSize={18}
          />
        </header>
        {signedOut ? (
          <div className="flex flex-1 flex-col items-center justify-center gap-3 px-8 text-center">
            <p className="font-display text-lg text-vantorel-text">{t("chat.teaser_title")}</p>
            <p className="text-sm text-vantorel-text-muted">{t("chat.teaser_body")}</p>
            <button
              type="button"
              onClick={props.onSignIn}
              className="mt-2 rounded-lg bg-vantorel-accent px-4 py-2 text-sm font-semibold text-white hover:bg-vantorel-accent-bright"
            >
              {t("settings.account.sign_in")}
            </button>
          </div>
        ) : (
          <>
            {!chat.connected &&
              (chat.needsRelogin ? (
                <div className="flex items-center gap-3 border-b border-vantorel-border-dim bg-vantorel-bg-darker/60 px-4 py-2 text-xs text-vantorel-text-dim">
                  <span className="flex-1">{t("chat.session_stale")}</span>
                  <button
                    type="button"
                    onClick={props.onRelogin}
                    className="rounded-md bg-vantorel-accent px-2.5 py-1 font-semibold text-white hover:bg-vantorel-accent-bright"
                  >
                    {t("chat.sign_in_again")}
                  </button>
                </div>
              ) : (
                <div className="flex items-center gap-2 border-b border-vantorel-border-dim bg-vantorel-bg-darker/60 px-4 py-2 text-xs text-vantorel-text-dim">
                  <LoaderCircle size={14} aria-hidden="true" className="motion-safe:animate-spin" />
                  {t("chat.reconnecting")}
                </div>
              ))}
            {peer === null ? (
              <ChatListView
                lists={lists}
                me={chat.me}
                now={now}
                onOpen={(id) => void chat.openConversation(id)}
              />
            ) : (
              <ConversationView
                key={peer}
                chat={chat}
                peer={peer}
                peerName={peerName}
                peerOnline={friend?.online}
                nicknames={nicknames}
                now={now}
                composer={composer}
              />
            )}
          </>
        )}
      </div>
    </div>
  );
}
