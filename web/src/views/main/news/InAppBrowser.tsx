import { ArrowLeft, ExternalLink, LoaderCircle } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import type { ReactElement } from "react";
import { useTranslation } from "react-i18next";
import { CloseButton } from "../../../components/CloseButton";
import { IconButton } from "../../../components/IconButton";
import { FOCUS_GUARD, useLayer } from "../../../lib/useLayer";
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
 * A frame that has not loaded in this long is taken for out of reach. A frame of another site
 * tells its parent nothing of a failure, so its `load` event is all there is to go by.
 */
export const FRAME_LOAD_TIMEOUT_MS = 20_000;

/**
 * The frame runs the site's scripts and forms in the site's own origin, so real sites work, but
 * may not navigate the launcher's window (no top navigation) nor open windows.
 */
export const FRAME_SANDBOX = "allow-scripts allow-same-origin allow-forms";

type FrameState = "loading" | "loaded" | "unreachable";

/**
 * The wiki or armory inside the launcher, over the whole window and every other layer, with a
 * bar to go back or to hand the page to the system browser.
 */
export function InAppBrowser({ target, onClose }: InAppBrowserProps): ReactElement | null {
  if (!target) return null;
  // A new address mounts a fresh frame, and with it a fresh loading state.
  return <OpenBrowser key={target.url} target={target} onClose={onClose} />;
}

function OpenBrowser({ target, onClose }: { target: InternalLinkTarget; onClose: () => void }) {
  const { t } = useTranslation();
  const box = useRef<HTMLElement>(null);
  const back = useRef<HTMLButtonElement>(null);
  const frame = useRef<HTMLIFrameElement>(null);
  const [state, setState] = useState<FrameState>("loading");
  // The top layer while open: the focus moves in (to Back), Tab stays inside. It has no
  // keyboard shortcut: Escape closes nothing here.
  useLayer(true, box, { onDismiss: onClose });

  useEffect(() => {
    const timer = window.setTimeout(
      () => setState((s) => (s === "loading" ? "unreachable" : s)),
      FRAME_LOAD_TIMEOUT_MS,
    );
    return () => window.clearTimeout(timer);
  }, []);

  // A page that arrives in the frame while the player's focus is inside it drops the focus with
  // the document it replaces, to the body under this layer: the window gets the focus back and
  // nothing in it has it. It goes back into the frame, so the player's keys reach the site's
  // page. A press on this page in between means the player moved it.
  useEffect(() => {
    let inFrame = false;
    const onBlur = () => {
      inFrame = document.activeElement === frame.current;
    };
    const onPress = () => {
      inFrame = false;
    };
    const onFocus = () => {
      const active = document.activeElement;
      if (inFrame && (active === null || active === document.body)) frame.current?.focus();
    };
    window.addEventListener("blur", onBlur);
    window.addEventListener("focus", onFocus);
    document.addEventListener("mousedown", onPress, true);
    return () => {
      window.removeEventListener("blur", onBlur);
      window.removeEventListener("focus", onFocus);
      document.removeEventListener("mousedown", onPress, true);
    };
  }, []);

  return (
    <section
      ref={box}
      aria-label={target.title}
      data-testid="in-app-browser"
      data-state={state}
      className="fixed inset-0 z-[80] flex flex-col bg-vantorel-bg"
    >
      <div className="ecosystem-header-shell flex h-16 shrink-0 items-center gap-3 px-4">
        <button
          ref={back}
          type="button"
          onClick={onClose}
          className="ecosystem-control-surface inline-flex h-10 shrink-0 items-center gap-1.5 px-3 text-sm font-bold focus-visible:outline focus-visible:outline-2 focus-visible:outline-offset-2 focus-visible:outline-vantorel-cyan"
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
        <CloseButton
          onClick={onClose}
          className="ecosystem-control-surface relative inline-flex h-10 w-10 shrink-0 items-center justify-center focus-visible:outline focus-visible:outline-2 focus-visible:outline-offset-2 focus-visible:outline-vantorel-cyan"
          iconSize={18}
        />
      </div>
      <div className="relative flex-1 bg-white">
        <iframe
          ref={frame}
          src={target.url}
          title={target.title}
          sandbox={FRAME_SANDBOX}
          referrerPolicy="no-referrer-when-downgrade"
          onLoad={() => setState("loaded")}
          className="absolute inset-0 block h-full w-full border-0 bg-white"
        />
        {state !== "loaded" && (
          <div
            role="status"
            data-testid="in-app-browser-status"
            className="pointer-events-none absolute inset-0 flex flex-col items-center justify-center gap-3 bg-white px-8 text-center text-sm text-slate-600"
          >
            {state === "loading" ? (
              <>
                <LoaderCircle
                  size={28}
                  aria-hidden="true"
                  className="text-slate-400 motion-safe:animate-spin"
                />
                <span>{t("news.frame_loading")}</span>
              </>
            ) : (
              <span className="max-w-md text-base text-slate-700">
                {t("news.frame_unreachable")}
              </span>
            )}
          </div>
        )}
      </div>
      {/* Tab out of the frame's own page comes here, and goes round to the bar. */}
      <span {...{ [FOCUS_GUARD]: "" }} tabIndex={0} onFocus={() => back.current?.focus()} />
    </section>
  );
}
