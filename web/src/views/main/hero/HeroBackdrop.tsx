import { useEffect, useRef, useState } from "react";
import type { HeroBackground } from "./background";
import { useHeroPan } from "./useHeroPan";

/**
 * Decodes `src` off the page's main thread and answers it once it can be drawn without
 * blocking (a picture decoded during paint stalls the page for its whole decode); null until
 * then. A picture that fails to decode is answered too: the paint then fails on its own, which
 * shows the card's ground colour, as before.
 */
function useDecodedPicture(src: string): string | null {
  const [ready, setReady] = useState<string | null>(null);
  useEffect(() => {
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
  return ready === src ? ready : null;
}

/**
 * The picture behind the card, slowly panning (still under reduced motion), with two dark
 * gradients over it so that the title and the controls stay readable.
 */
export function HeroBackdrop({ background }: { background: HeroBackground }) {
  const picture = useRef<HTMLDivElement>(null);
  useHeroPan(picture);
  const decoded = useDecodedPicture(background.src);
  return (
    <div aria-hidden="true" className="pointer-events-none absolute inset-0 overflow-hidden">
      <div
        ref={picture}
        data-hero-background={background.src}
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
