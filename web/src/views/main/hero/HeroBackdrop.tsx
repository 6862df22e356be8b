import { useEffect, useLayoutEffect, useRef, useState } from "react";
import type { RefObject } from "react";
import { pictureFor } from "./background";
import type { HeroBackground, HeroPicture } from "./background";
import { observeSize } from "../../../lib/observeSize";
import { useHeroPan } from "./useHeroPan";

/**
 * The size of `background` for the card `ref` covers: chosen when the card is first laid out,
 * before it paints, and chosen again when the card grows past what that size serves (a larger
 * window, a maximised one). It never goes back to a narrower size: the wider one is loaded
 * already, and a smaller window would only trade one decode for another.
 */
function useFittedPicture(
  ref: RefObject<HTMLElement>,
  background: HeroBackground,
): HeroPicture | null {
  const [picture, setPicture] = useState<HeroPicture | null>(null);
  useLayoutEffect(() => {
    const el = ref.current;
    if (!el) return;
    const fit = () => {
      const next = pictureFor(background, el.offsetWidth, window.devicePixelRatio || 1);
      setPicture((current) => (current && current.width >= next.width ? current : next));
    };
    return observeSize(el, fit);
  }, [ref, background]);
  return picture;
}

/**
 * Decodes `src` off the page's main thread and answers it once it can be drawn without
 * blocking (a picture decoded during paint stalls the page for its whole decode); null until
 * the first one is. When `src` changes (a wider size of the same picture), the one decoded
 * before is answered until the new one is ready. A picture that fails to decode is answered
 * too: the paint then fails on its own, which shows the card's ground colour, as before.
 */
function useDecodedPicture(src: string | null): string | null {
  const [ready, setReady] = useState<string | null>(null);
  useEffect(() => {
    if (!src) return;
    let live = true;
    const img = new Image();
    img.decoding = "async";
    img.src = src;
    const done = () => {
      if (live) setReady(src);
    };
    (typeof img.decode === "function" ? img.decode() : Promise.resolve()).then(done, done);
    return () => {
      live = false;
    };
  }, [src]);
  return ready;
}

/**
 * The picture behind the card, slowly panning (still under reduced motion), with two dark
 * gradients over it so that the title and the controls stay readable.
 */
export function HeroBackdrop({ background }: { background: HeroBackground }) {
  const picture = useRef<HTMLDivElement>(null);
  useHeroPan(picture);
  const fitted = useFittedPicture(picture, background);
  const decoded = useDecodedPicture(fitted?.src ?? null);
  return (
    <div aria-hidden="true" className="pointer-events-none absolute inset-0 overflow-hidden">
      <div
        ref={picture}
        data-hero-background={fitted?.src ?? ""}
        className="hero-bg-pan absolute inset-0 bg-cover bg-no-repeat"
        style={{
          backgroundImage: decoded ? `url("${decoded}")` : undefined,
          backgroundPosition: background.position,
        }}
      />
      <div
        className="absolute inset-0"
        style={{
          background:
            "linear-gradient(90deg, rgba(18, 12, 36, 0.9) 0%, rgba(18, 12, 36, 0.6) 34%, rgba(18, 12, 36, 0.18) 70%, rgba(18, 12, 36, 0.04) 100%)",
        }}
      />
      <div
        className="absolute inset-0"
        style={{
          background:
            "linear-gradient(180deg, rgba(12, 8, 26, 0.5) 0%, rgba(12, 8, 26, 0) 24%, rgba(12, 8, 26, 0) 50%, rgba(12, 8, 26, 0.78) 100%)",
        }}
      />
    </div>
  );
}
