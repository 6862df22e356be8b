import { ArrowLeft, ExternalLink, X } from "lucide-react";
import type { ReactElement } from "react";
import { useTranslation } from "react-i18next";
import { IconButton } from "../../../components/IconButton";
import { openExternal } from "./openExternal";
import type { InternalLinkTarget } from "./types";

export interface InAppBrowserProps {
  target: InternalLinkTarget | null;
  /** Clears the target. */
  onClose: () => void;
}

// These two read the same in every language.
const BACK = "Back";
const OPEN_EXTERNALLY = "Open externally";

/**
 * The wiki or armory inside the launcher, over the whole window and every other layer, with a
 * bar to go back or to hand the page to the system browser.
 */
export function InAppBrowser({ target, onClose }: InAppBrowserProps): ReactElement | null {
  const { t } = useTranslation();
  if (!target) return null;
  return (
    <section
      aria-label={target.title}
      data-testid="in-app-browser"
      className="fixed inset-0 z-[80] flex flex-col bg-vantorel-bg"
    >
      <div className="ecosystem-header-shell flex h-16 shrink-0 items-center gap-3 px-4">
        <button
          type="button"
          onClick={onClose}
          className="ecosystem-control-surface inline-flex h-10 shrink-0 items-center gap-1.5 px-3 text-sm font-bold"
        >
          <ArrowLeft size={16} aria-hidden="true" />
          {BACK}
        </button>
        <div className="min-w-0 flex-1">
          <p className="truncate font-display text-lg leading-6 text-vantorel-text">
            {target.title}
          </p>
          <p className="truncate text-xs text-vantorel-text-muted" title={target.url}>
            {target.url}
          </p>
        </div>
        <IconButton label={OPEN_EXTERNALLY} onClick={() => openExternal(target.url)}>
          <ExternalLink size={18} aria-hidden="true" />
        </IconButton>
        <IconButton label={t("common.close")} onClick={onClose}>
          <X size={18} aria-hidden="true" />
        </IconButton>
      </div>
      <iframe
        key={target.url}
        src={target.url}
        title={target.title}
        referrerPolicy="no-referrer-when-downgrade"
        className="block w-full flex-1 border-0 bg-white"
      />
    </section>
  );
}
