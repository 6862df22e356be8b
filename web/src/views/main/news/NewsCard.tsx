import { useState } from "react";
import type { KeyboardEvent } from "react";
import type { NewsItem } from "../../../bridge";
import { cardDate } from "./dates";
import { excerptOf } from "./excerpt";

export interface NewsCardProps {
  item: NewsItem;
  onSelect: (item: NewsItem) => void;
}

export const CRYSTAL = "/brand/Vantorel-Crystal.png";

const CARD_GROUND = "linear-gradient(135deg, #3f2e66 0%, #2a1f4b 45%, #1a1530 100%)";

/**
 * One article on the news grid: its picture (or the brand crystal on a dark ground), the date
 * and the title with a one-line excerpt. A picture that does not load leaves the card as if it
 * had none, never a broken image.
 */
export function NewsCard({ item, onSelect }: NewsCardProps) {
  const [brokenSrc, setBrokenSrc] = useState<string | null>(null);
  const src = item.image_path || null;
  const picture = src !== null && src !== brokenSrc ? src : null;
  const chip = cardDate(item.created_at);

  const onKeyDown = (e: KeyboardEvent<HTMLDivElement>) => {
    if (e.key !== "Enter" && e.key !== " ") return;
    e.preventDefault();
    onSelect(item);
  };

  return (
    <div
      role="button"
      tabIndex={0}
      aria-haspopup="dialog"
      data-testid="news-card"
      onClick={() => onSelect(item)}
      onKeyDown={onKeyDown}
      className="group relative aspect-[16/10] cursor-pointer overflow-hidden rounded-xl border border-vantorel-border/60 shadow-panel transition-shadow duration-300 hover:shadow-glow-lg focus-visible:outline focus-visible:outline-2 focus-visible:outline-offset-2 focus-visible:outline-vantorel-cyan"
      style={{ background: CARD_GROUND }}
    >
      {picture ? (
        <img
          src={picture}
          alt=""
          loading="lazy"
          draggable={false}
          onError={() => setBrokenSrc(picture)}
          className="absolute inset-0 h-full w-full object-cover transition-transform duration-300 group-hover:scale-[1.03] motion-reduce:transition-none motion-reduce:group-hover:scale-100"
        />
      ) : (
        <img
          src={CRYSTAL}
          alt=""
          aria-hidden="true"
          draggable={false}
          data-testid="news-card-crystal"
          className="absolute right-3 top-10 h-12 w-12 opacity-30 [image-rendering:pixelated]"
        />
      )}
      <div className="pointer-events-none absolute inset-x-0 bottom-0 h-3/5 bg-gradient-to-t from-[#0d0a1c]/95 via-[#0d0a1c]/80 to-transparent" />
      {chip && (
        <span
          data-testid="news-card-date"
          className="absolute right-3 top-3 rounded-md bg-vantorel-bg-darker/75 px-2 py-0.5 text-[11px] font-bold uppercase leading-4 tracking-wider text-vantorel-text-dim ring-1 ring-white/10"
        >
          {chip}
        </span>
      )}
      <div className="absolute inset-x-0 bottom-0 p-3.5">
        <h3 className="line-clamp-2 text-[15px] font-bold leading-5 text-vantorel-text [text-shadow:0_1px_3px_rgba(0,0,0,0.6)]">
          {item.title}
        </h3>
        <p className="mt-1 truncate text-xs text-vantorel-text-dim">
          {excerptOf(item.content_html)}
        </p>
      </div>
    </div>
  );
}
