import { useEffect, useId, useMemo, useRef, useState } from "react";
import type { MouseEvent } from "react";
import { createPortal } from "react-dom";
import type { NewsItem } from "../../../bridge";
import { articleDate } from "./dates";
import { linkAction } from "./links";
import { openExternal } from "./openExternal";
import { sanitizeArticle } from "./sanitize";
import type { InternalLinkTarget } from "./types";
import { CloseButton } from "../../../components/CloseButton";
import { ModalShell } from "../../../components/ModalShell";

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

  // The dialog itself takes the focus (its title is read first); Tab stays inside it.
  return createPortal(
    <ModalShell
      onClose={onClose}
      lockScroll
      initialFocus={panel}
      panelRef={panel}
      labelledBy={titleId}
      className="fixed inset-0 z-[60] flex items-center justify-center p-4"
      backdropClassName="absolute inset-0 bg-[#0d0a1c]/70 backdrop-blur-sm"
      backdropTestId="news-dialog-backdrop"
      panelClassName="relative flex max-h-[90vh] w-full max-w-[672px] flex-col overflow-hidden rounded-2xl border border-vantorel-border bg-gradient-to-b from-vantorel-panel to-vantorel-panel-dark shadow-panel-lg outline-none"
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
    </ModalShell>,
    document.body,
  );
}
