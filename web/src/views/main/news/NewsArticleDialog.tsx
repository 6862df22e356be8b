import { useEffect, useId, useMemo, useRef, useState } from "react";
import type { MouseEvent, RefObject } from "react";
import { createPortal } from "react-dom";
import type { NewsItem } from "../../../bridge";
import { useLatest } from "../../../lib/useLatest";
import { articleDate } from "./dates";
import { linkAction } from "./links";
import { openExternal } from "./openExternal";
import { sanitizeArticle } from "./sanitize";
import type { InternalLinkTarget } from "./types";
import { CloseButton } from "../../../components/CloseButton";

export interface NewsArticleDialogProps {
  /** The article shown; none: the dialog is closed. */
  item: NewsItem | null;
  onClose: () => void;
  onOpenInternalLink: (target: InternalLinkTarget) => void;
}

/** The article over the dimmed page while one is selected. */
export function NewsArticleDialog(props: NewsArticleDialogProps) {
  return props.item ? <OpenArticle {...props} item={props.item} /> : null;
}

/** The page behind the dialog keeps still while it is open, and scrolls as before afterwards. */
function useBodyScrollLock() {
  useEffect(() => {
    const before = document.body.style.overflow;
    document.body.style.overflow = "hidden";
    return () => {
      document.body.style.overflow = before;
    };
  }, []);
}

/** Escape closes; the focus goes into the dialog and back to where it was on close. */
function useDialogKeys(panel: RefObject<HTMLElement | null>, onClose: () => void) {
  const close = useLatest(onClose);
  useEffect(() => {
    const before = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    panel.current?.focus();
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== "Escape") return;
      e.preventDefault();
      close.current();
    };
    document.addEventListener("keydown", onKey);
    return () => {
      document.removeEventListener("keydown", onKey);
      if (before?.isConnected) before.focus();
    };
  }, [panel, close]);
}

function OpenArticle({
  item,
  onClose,
  onOpenInternalLink,
}: NewsArticleDialogProps & { item: NewsItem }) {
  const titleId = useId();
  const panel = useRef<HTMLDivElement>(null);
  const body = useRef<HTMLDivElement>(null);
  const [brokenSrc, setBrokenSrc] = useState<string | null>(null);
  const html = useMemo(() => ({ __html: sanitizeArticle(item.content_html) }), [item.content_html]);
  useBodyScrollLock();
  useDialogKeys(panel, onClose);

  // A picture in the body that does not load is taken out rather than shown broken. Load
  // errors do not bubble, so the body listens in the capture phase.
  useEffect(() => {
    const el = body.current;
    if (!el) return;
    const onError = (e: Event) => {
      if (e.target instanceof HTMLImageElement) e.target.remove();
    };
    el.addEventListener("error", onError, true);
    return () => el.removeEventListener("error", onError, true);
  }, []);

  const onBodyClick = (e: MouseEvent<HTMLDivElement>) => {
    const anchor = e.target instanceof Element ? e.target.closest("a[href]") : null;
    if (!anchor || !e.currentTarget.contains(anchor)) return;
    e.preventDefault();
    const action = linkAction(anchor.getAttribute("href") ?? "");
    if (action.kind === "internal") {
      onClose();
      onOpenInternalLink(action.target);
    } else if (action.kind === "external") {
      openExternal(action.url);
    }
  };

  const picture = item.image_path && item.image_path !== brokenSrc ? item.image_path : null;

  return createPortal(
    <div
      data-testid="news-dialog-backdrop"
      className="fixed inset-0 z-[60] flex items-center justify-center bg-[#0d0a1c]/70 p-4 backdrop-blur-sm"
      onClick={(e) => {
        if (e.target === e.currentTarget) onClose();
      }}
    >
      <div
        ref={panel}
        role="dialog"
        aria-modal="true"
        aria-labelledby={titleId}
        tabIndex={-1}
        className="relative flex max-h-[90vh] w-full max-w-[672px] flex-col overflow-hidden rounded-2xl border border-vantorel-border bg-gradient-to-b from-vantorel-panel to-vantorel-panel-dark shadow-panel-lg outline-none"
      >
        <CloseButton
          onClick={onClose}
          className="absolute right-3 top-3 z-10 inline-flex h-9 w-9 items-center justify-center rounded-full border border-vantorel-border bg-vantorel-bg-darker/80 text-vantorel-text-dim transition-colors hover:bg-vantorel-panel-hover hover:text-vantorel-text"
          iconSize={18}
        />
        <div className="overflow-y-auto px-6 pb-6 pt-5 sm:px-7">
          <p className="pr-12 text-xs font-bold uppercase tracking-[0.18em] text-vantorel-text-muted">
            {articleDate(item.created_at)}
          </p>
          <h2
            id={titleId}
            className="mt-2 pr-10 font-display text-3xl leading-tight text-vantorel-text"
          >
            {item.title}
          </h2>
          {picture && (
            <img
              src={picture}
              alt=""
              loading="lazy"
              onError={() => setBrokenSrc(picture)}
              className="mt-4 w-full rounded-xl border border-vantorel-border/40"
            />
          )}
          <div
            ref={body}
            data-testid="news-article-body"
            className="news-content mt-5"
            onClick={onBodyClick}
            dangerouslySetInnerHTML={html}
          />
        </div>
      </div>
    </div>,
    document.body,
  );
}
