import { BookOpen, ExternalLink, Globe, Swords } from "lucide-react";
import type { LucideIcon } from "lucide-react";
import type { ReactElement } from "react";
import { useTranslation } from "react-i18next";
import { internalLink } from "./links";
import { ARMORY_HOST, WEB_APP_URL, WIKI_HOST } from "./linkSettings";
import { openExternal } from "./openExternal";
import type { InternalLinkTarget } from "./types";

export interface ExploreTilesProps {
  onOpenInternal: (target: InternalLinkTarget) => void;
}

interface Tile {
  key: "app" | "wiki" | "armory";
  host: string;
  url: string;
  /** Internal tiles open in the in-app browser, external ones in the system browser. */
  mode: "internal" | "external";
  Icon: LucideIcon;
}

const TILES: Tile[] = [
  { key: "app", host: new URL(WEB_APP_URL).host, url: WEB_APP_URL, mode: "external", Icon: Globe },
  {
    key: "wiki",
    host: WIKI_HOST,
    url: `https://${WIKI_HOST}/wiki/`,
    mode: "internal",
    Icon: BookOpen,
  },
  {
    key: "armory",
    host: ARMORY_HOST,
    url: `https://${ARMORY_HOST}/armory/`,
    mode: "internal",
    Icon: Swords,
  },
];

/** "Explore Vantorel" below the hero card: the web app, the wiki and the armory. */
export function ExploreTiles({ onOpenInternal }: ExploreTilesProps): ReactElement {
  const { t } = useTranslation();
  const open = (tile: Tile) => {
    const target = tile.mode === "internal" ? internalLink(tile.url) : null;
    if (target) onOpenInternal(target);
    else openExternal(tile.url);
  };
  return (
    <section aria-labelledby="explore-heading" data-region="explore">
      <h2 id="explore-heading" className="ecosystem-section-label mb-2">
        {t("ecosystem.heading")}
      </h2>
      <div className="grid grid-cols-3 gap-3">
        {TILES.map((tile) => (
          <button
            key={tile.key}
            type="button"
            data-tile={tile.key}
            onClick={() => open(tile)}
            className="group flex min-w-0 items-center gap-3 rounded-xl border border-vantorel-border/60 bg-gradient-to-br from-vantorel-panel to-vantorel-panel-dark px-3 py-2.5 text-left shadow-panel transition-colors hover:border-vantorel-border hover:from-vantorel-panel-hover focus-visible:outline focus-visible:outline-2 focus-visible:outline-offset-2 focus-visible:outline-vantorel-cyan"
          >
            <span className="flex h-10 w-10 shrink-0 items-center justify-center rounded-lg bg-vantorel-accent/20 text-vantorel-accent-bright ring-1 ring-vantorel-accent/30">
              <tile.Icon size={20} aria-hidden="true" />
            </span>
            <span className="min-w-0 flex-1">
              <span className="flex items-center gap-1.5 text-sm font-bold text-vantorel-text">
                <span className="truncate">{t(`ecosystem.link.${tile.key}`)}</span>
                <ExternalLink
                  size={12}
                  aria-hidden="true"
                  className="shrink-0 text-vantorel-text-muted"
                />
              </span>
              <span className="block truncate text-xs text-vantorel-text-muted">{tile.host}</span>
            </span>
          </button>
        ))}
      </div>
    </section>
  );
}
