import { ChevronDown, ChevronUp } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import type { ReactElement } from "react";
import { useTranslation } from "react-i18next";
import type { NewsItem } from "../../../bridge";
import { CRYSTAL, NewsCard } from "./NewsCard";
import { deferredPart } from "../../../lib/deferred";
import type { News } from "./useNews";

export interface NewsSectionProps {
  /** The list, whether the first load has finished, and the internal link opener. */
  news: News;
}

// The article dialog (and the sanitizer only it uses) is a script of its own, in when the
// first article opens or once the page is idle.
const NewsArticleDialog = deferredPart(
  () => import("./NewsArticleDialog").then((m) => m.NewsArticleDialog),
  (props) => props.item !== null,
).Part;

/** Cards shown until the player asks for all of them. */
export const COLLAPSED_CARDS = 3;

/**
 * Cards added at a time once the list is open: the next page is drawn as the player scrolls
 * near the end of the drawn ones, so a feed of any size costs the page what was looked at.
 */
export const NEWS_PAGE_CARDS = 30;

/** Draws the next page while the end of the grid is within this distance of the view. */
const NEXT_PAGE_MARGIN = "600px";

/**
 * The end of the drawn cards: when it comes near the view, `onNear` draws the next page. Each
 * page draws a new marker, so a page that still leaves it in view draws the next one too.
 */
function PageEnd(props: { onNear: () => void }) {
  const marker = useRef<HTMLDivElement>(null);
  const onNear = useRef(props.onNear);
  onNear.current = props.onNear;
  useEffect(() => {
    const el = marker.current;
    if (!el || typeof IntersectionObserver !== "function") return;
    let fired = false;
    const observer = new IntersectionObserver(
      (entries) => {
        if (fired || !entries.some((e) => e.isIntersecting)) return;
        fired = true;
        onNear.current();
      },
      { rootMargin: NEXT_PAGE_MARGIN },
    );
    observer.observe(el);
    return () => observer.disconnect();
  }, []);
  return <div ref={marker} aria-hidden="true" className="h-px" />;
}

const GRID = "grid grid-cols-1 gap-3 sm:grid-cols-3";

/**
 * "Latest News" below the Explore tiles: placeholders while the first load runs, a quiet box
 * when there is nothing, otherwise the first three cards with "See more" for the rest, drawn a
 * page at a time as the player scrolls. The article dialog keeps showing the article it was
 * opened with when a new list arrives.
 */
export function NewsSection({ news }: NewsSectionProps): ReactElement {
  const { t } = useTranslation();
  const { items, loaded, openLink } = news;
  const [selected, setSelected] = useState<NewsItem | null>(null);
  const [expanded, setExpanded] = useState(false);
  const [drawn, setDrawn] = useState(COLLAPSED_CARDS + NEWS_PAGE_CARDS);
  const isLoading = !loaded;
  const shown = items.slice(0, expanded ? drawn : COLLAPSED_CARDS);
  const more = expanded && shown.length < items.length;
  const toggle = () => {
    setExpanded((v) => !v);
    setDrawn(COLLAPSED_CARDS + NEWS_PAGE_CARDS);
  };

  let body: ReactElement;
  if (items.length === 0 && isLoading) {
    body = (
      <div className={GRID} aria-busy="true" data-testid="news-loading">
        {Array.from({ length: COLLAPSED_CARDS }, (_, i) => (
          <div
            key={i}
            className="aspect-[16/10] animate-pulse rounded-xl border border-vantorel-border-dim/60 bg-vantorel-panel/70 motion-reduce:animate-none"
          />
        ))}
      </div>
    );
  } else if (items.length === 0) {
    body = (
      <div
        data-testid="news-empty"
        className="flex flex-col items-center justify-center gap-2 rounded-xl border border-dashed border-vantorel-border/70 bg-vantorel-bg-darker/40 px-6 py-8 text-center"
      >
        <img
          src={CRYSTAL}
          alt=""
          aria-hidden="true"
          width={40}
          height={40}
          className="h-10 w-10 [image-rendering:pixelated]"
        />
        <p className="font-display text-lg text-vantorel-text">{t("news.empty_title")}</p>
        <p className="text-sm text-vantorel-text-muted">{t("news.empty_body")}</p>
      </div>
    );
  } else {
    body = (
      <>
        <div className={GRID} data-testid="news-grid">
          {shown.map((item) => (
            <NewsCard key={item.id} item={item} onSelect={setSelected} />
          ))}
        </div>
        {more && <PageEnd key={shown.length} onNear={() => setDrawn((n) => n + NEWS_PAGE_CARDS)} />}
      </>
    );
  }

  return (
    <section aria-labelledby="news-heading" data-region="news">
      <div className="mb-2.5 flex items-center justify-between gap-3">
        <h2 id="news-heading" className="font-display text-2xl leading-tight text-vantorel-text">
          {t("news.heading")}
        </h2>
        <span className="ecosystem-section-label inline-flex items-center gap-2">
          <span
            aria-hidden="true"
            className="h-1.5 w-1.5 rounded-full bg-vantorel-cyan shadow-[0_0_8px_#8b90ff]"
          />
          {t("news.live_feed")}
        </span>
      </div>
      {body}
      {items.length > COLLAPSED_CARDS && (
        <div className="mt-3 flex justify-center">
          <button
            type="button"
            aria-expanded={expanded}
            onClick={toggle}
            className="inline-flex items-center gap-1.5 rounded-lg border border-vantorel-border bg-vantorel-panel-hover/70 px-4 py-1.5 text-sm font-bold text-vantorel-text-dim transition-colors hover:bg-vantorel-panel-hover hover:text-vantorel-text"
          >
            {expanded ? t("news.show_less") : t("news.see_more")}
            {expanded ? (
              <ChevronUp size={16} aria-hidden="true" />
            ) : (
              <ChevronDown size={16} aria-hidden="true" />
            )}
          </button>
        </div>
      )}
      <NewsArticleDialog
        item={selected}
        onClose={() => setSelected(null)}
        onOpenInternalLink={openLink}
      />
    </section>
  );
}
