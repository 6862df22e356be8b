import { Download, Play, RefreshCw } from "lucide-react";
import { useTranslation } from "react-i18next";
import type { ButtonIcon, ButtonState } from "./heroAction";

function ButtonGlyph({ icon }: { icon: ButtonIcon }) {
  switch (icon) {
    case "spinner":
      return <RefreshCw size={22} aria-hidden="true" className="animate-spin" />;
    case "running":
      return (
        <span aria-hidden="true" className="relative flex h-3 w-3">
          <span className="absolute inline-flex h-full w-full animate-ping rounded-full bg-emerald-400 opacity-75 motion-reduce:animate-none" />
          <span className="relative inline-flex h-3 w-3 rounded-full bg-emerald-400 shadow-[0_0_10px_rgba(52,211,153,0.9)]" />
        </span>
      );
    case "play":
      return <Play size={22} aria-hidden="true" fill="currentColor" />;
    default:
      return <Download size={22} aria-hidden="true" />;
  }
}

/**
 * The card's one action: install, update or play, or what is under way instead. Before anything
 * is known it shows the spinner alone, with the label as its name.
 */
export function ActionButton({ state, onPress }: { state: ButtonState; onPress: () => void }) {
  const { t } = useTranslation();
  const label = t(state.labelKey);
  return (
    <button
      type="button"
      data-testid="hero-action"
      data-first-frame="action"
      data-action={state.action}
      aria-label={state.pending ? label : undefined}
      aria-busy={state.pending || undefined}
      disabled={!state.enabled}
      onClick={onPress}
      className="inline-flex min-h-[60px] min-w-[180px] shrink-0 items-center justify-center gap-3 rounded-xl bg-gradient-to-b from-vantorel-accent-bright to-vantorel-accent px-8 text-lg font-bold tracking-wide text-white shadow-[0_0_28px_rgba(132,74,203,0.55),inset_0_1px_0_rgba(255,255,255,0.18)] ring-1 ring-inset ring-white/10 transition duration-200 focus-visible:outline focus-visible:outline-2 focus-visible:outline-offset-2 focus-visible:outline-vantorel-cyan enabled:hover:-translate-y-px enabled:hover:shadow-[0_0_40px_rgba(149,89,216,0.75),inset_0_1px_0_rgba(255,255,255,0.22)] enabled:active:translate-y-0 disabled:cursor-default disabled:opacity-50 motion-reduce:transition-none"
    >
      <ButtonGlyph icon={state.icon} />
      {!state.pending && <span>{label}</span>}
    </button>
  );
}
