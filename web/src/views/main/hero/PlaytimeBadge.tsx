import { Clock } from "lucide-react";

/** The pill in the card's top right corner with the time played. */
export function PlaytimeBadge({ text }: { text: string }) {
  return (
    <div
      data-testid="hero-playtime"
      className="absolute right-4 top-4 z-10 inline-flex max-w-[calc(100%-2rem)] items-center gap-1.5 rounded-full border border-white/10 bg-vantorel-bg-darker/70 px-3 py-1 text-xs font-medium text-vantorel-text-dim shadow-panel backdrop-blur-sm"
    >
      <Clock size={13} aria-hidden="true" className="shrink-0 text-vantorel-cyan" />
      <span className="truncate">{text}</span>
    </div>
  );
}
