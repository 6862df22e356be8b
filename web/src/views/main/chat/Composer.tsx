import { Send } from "lucide-react";
import { forwardRef, useCallback, useImperativeHandle, useRef, useState } from "react";
import type { KeyboardEvent } from "react";
import { useTranslation } from "react-i18next";
import { EmojiPicker } from "./EmojiPicker";
import { MAX_CHAT_MESSAGE_LENGTH, insertAt, isSendableText, limitEdit } from "./text";

/** The length counter shows from this many code units on. */
export const COUNTER_FROM = 160;
const MAX_HEIGHT_PX = 112;

export interface ComposerHandle {
  focus(): void;
}

/**
 * The message box: Enter sends, Shift+Enter breaks the line, and an Enter that ends an input
 * method's composition only confirms the composed text. The text is held to the limit here, in
 * code units, whatever the text area's own maxlength lets through.
 */
export const Composer = forwardRef<ComposerHandle, { onSend: (text: string) => void }>(
  function Composer(props, ref) {
    const { t } = useTranslation();
    const [text, setText] = useState("");
    const area = useRef<HTMLTextAreaElement>(null);
    useImperativeHandle(ref, () => ({ focus: () => area.current?.focus() }), []);

    const resize = useCallback(() => {
      const el = area.current;
      if (!el) return;
      el.style.height = "auto";
      el.style.height = `${Math.min(el.scrollHeight, MAX_HEIGHT_PX)}px`;
    }, []);

    /** After React has put the new text in: size, focus and, when given, the caret. */
    const afterRender = useCallback(
      (caret: number | null) => {
        requestAnimationFrame(() => {
          const el = area.current;
          if (!el) return;
          resize();
          el.focus();
          if (caret !== null) el.setSelectionRange(caret, caret);
        });
      },
      [resize],
    );

    const trimmed = text.trim();
    const canSend = isSendableText(trimmed);
    const submit = () => {
      if (!canSend) return;
      props.onSend(trimmed);
      setText("");
      afterRender(null);
    };

    const onKeyDown = (e: KeyboardEvent<HTMLTextAreaElement>) => {
      if (e.key !== "Enter" || e.shiftKey) return;
      // keyCode 229: the key went to an input method (some web views do not set isComposing).
      if (e.nativeEvent.isComposing || e.keyCode === 229) return;
      e.preventDefault();
      submit();
    };

    const onPick = (emoji: string) => {
      const el = area.current;
      const start = el?.selectionStart ?? text.length;
      const end = el?.selectionEnd ?? text.length;
      const next = insertAt(text, start, end, emoji);
      if (!next) return;
      setText(next.text);
      afterRender(next.caret);
    };

    const length = text.length;
    return (
      <div className="border-t border-vantorel-border-dim px-3 pb-3 pt-2.5">
        <div className="flex items-end gap-1 rounded-xl border border-vantorel-border-dim bg-vantorel-bg-darker/70 p-1 focus-within:border-vantorel-accent">
          <EmojiPicker onPick={onPick} />
          <textarea
            ref={area}
            rows={1}
            dir="auto"
            value={text}
            maxLength={MAX_CHAT_MESSAGE_LENGTH}
            placeholder={t("chat.composer.placeholder")}
            aria-label={t("chat.composer.placeholder")}
            onChange={(e) => {
              const edit = limitEdit(text, e.target.value);
              setText(edit.text);
              if (edit.caret !== null) afterRender(edit.caret);
              else resize();
            }}
            onKeyDown={onKeyDown}
            className="max-h-[112px] min-h-9 flex-1 resize-none bg-transparent px-1.5 py-2 text-sm leading-5 text-vantorel-text placeholder:text-vantorel-text-muted/70 focus:outline-none"
          />
          <button
            type="button"
            aria-label={t("chat.composer.send")}
            title={t("chat.composer.send")}
            disabled={!canSend}
            onClick={submit}
            className="flex h-9 w-9 shrink-0 items-center justify-center rounded-lg bg-vantorel-accent text-white hover:bg-vantorel-accent-bright disabled:cursor-default disabled:opacity-40 disabled:hover:bg-vantorel-accent"
          >
            <Send size={16} aria-hidden="true" />
          </button>
        </div>
        {length >= COUNTER_FROM && (
          <p
            data-testid="chat-counter"
            className={`mt-1 text-right text-[11px] ${
              length >= MAX_CHAT_MESSAGE_LENGTH ? "text-vantorel-pink" : "text-vantorel-text-muted"
            }`}
          >
            {length}/{MAX_CHAT_MESSAGE_LENGTH}
          </p>
        )}
      </div>
    );
  },
);
