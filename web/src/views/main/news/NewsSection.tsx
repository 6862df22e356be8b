import { ChevronDown, ChevronUp } from "lucide-react";
import { useState } from "react";
import type { ReactElement } from "react";
import { useTranslation } from "react-i18next";
import type { NewsItem } from "../../../bridge";
import { CRYSTAL, NewsCard } from "./NewsCard";
import { NewsArticleDialog } from "./NewsArticleDialog";
import type { News } from "./useNews";

export interface NewsSectionProps {
  /** The list, whether the first load has finished, and the internal link opener. */
  news: News;
}

/** Cards shown until the player asks for all of them. */
export const COLLAPSED_CARDS = 3;

const GRID = "grid grid-cols-1 gap-3 sm:grid-cols-3";

/**
 * "Latest News" below the Explore tiles: placeholders while the first load runs, a quiet box
 * when there is nothing, otherwise the first three cards with "See more" for the rest. The
 * article dialog keeps showing the article it was opened with when a new list arrives.
 */
export function NewsSection({ news }: NewsSectionProps): ReactElement {
  const { t } = useTranslation();
  const { items, loaded, openLink } = news;
  const [selected, setSelected] = useState<NewsItem | null>(null);
  const [expanded, setExpanded] = useState(false);
  const isLoading = !loaded;
  const shown = expanded ? items : items.slice(0, COLLAPSED_CARDS);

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
      <div className={GRID} data-testid="news-grid">
        {shown.map((item) => (
          <NewsCard key={item.id} item={item} onSelect={setSelected} />
        ))}
      </div>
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
            onClick={() => setExpanded((v) => !v)}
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
