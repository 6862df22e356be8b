import type { HeroBackground } from "./background";

/**
 * The picture behind the card, slowly panning (still under reduced motion), with two dark
 * gradients over it so that the title and the controls stay readable.
 */
export function HeroBackdrop({ background }: { background: HeroBackground }) {
  return (
    <div aria-hidden="true" className="pointer-events-none absolute inset-0 overflow-hidden">
      <div
        data-hero-background={background.src}
        className="hero-bg-pan absolute inset-0 bg-cover bg-no-repeat"
        style={{
          backgroundImage: `url("${background.src}")`,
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
