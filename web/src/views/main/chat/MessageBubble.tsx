import { CircleAlert, RotateCw } from "lucide-react";
import { useTranslation } from "react-i18next";
import type { HeldMessage } from "./messages";
import { PlayerAvatar } from "./PlayerAvatar";
import { shownText } from "./text";
import { bubbleTime } from "./time";

/**
 * One message. Its text is shown as written, as text: no markup, and no address becomes a
 * link (a chat message is outside input). A text far beyond what a sender may write is cut.
 */
export function MessageBubble(props: {
  message: HeldMessage;
  own: boolean;
  grouped: boolean;
  senderName: string | null;
  onRetry: () => void;
}) {
  const { t, i18n } = useTranslation();
  const { message, own, grouped } = props;
  const time = bubbleTime(message.created_at, i18n.language);
  const failed = message.status === "failed";
  return (
    <div
      data-testid="chat-bubble"
      data-status={message.status ?? "delivered"}
      className={`flex items-end gap-2 ${own ? "justify-end" : "justify-start"} ${
        grouped ? "mt-0.5" : "mt-2.5"
      }`}
    >
      {!own &&
        (grouped ? (
          <span className="w-7 shrink-0" aria-hidden="true" />
        ) : (
          <PlayerAvatar id={message.sender_id} name={props.senderName} size={28} />
        ))}
      <div className={`flex max-w-[78%] flex-col ${own ? "items-end" : "items-start"}`}>
        <div
          data-testid="chat-text"
          dir="auto"
          title={time}
          className={`whitespace-pre-wrap break-words rounded-2xl px-3 py-1.5 text-sm leading-5 [overflow-wrap:anywhere] ${
            own
              ? "rounded-br-md bg-vantorel-accent text-white"
              : "rounded-bl-md bg-vantorel-panel-hover text-vantorel-text"
          } ${message.status === "pending" ? "opacity-60" : ""} ${
            failed ? "ring-2 ring-vantorel-pink" : ""
          }`}
        >
          {shownText(message.text)}
        </div>
        {failed ? (
          <button
            type="button"
            onClick={props.onRetry}
            className="mt-1 inline-flex items-center gap-1 text-[11px] font-semibold text-vantorel-pink hover:underline"
          >
            <CircleAlert size={12} aria-hidden="true" />
            {t("chat.failed_retry")}
            <RotateCw size={12} aria-hidden="true" />
          </button>
        ) : (
          !grouped &&
          time && <span className="mt-0.5 px-1 text-[10px] text-vantorel-text-muted">{time}</span>
        )}
      </div>
    </div>
  );
}
