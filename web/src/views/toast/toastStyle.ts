import { BellRing, Coins, Gem, Gift, Swords } from "lucide-react";
import type { LucideIcon } from "lucide-react";

/** How a toast card looks for its category: icon, bar and dot, glow, icon tile, eyebrow. */
export interface ToastStyle {
  Icon: LucideIcon;
  /** Progress bar and the eyebrow's dot. */
  bar: string;
  dot: string;
  glow: string;
  iconBg: string;
  iconText: string;
  eyebrow: string;
}

// Colours are those of the style sheet's scale, written out: the card sets them inline, so a
// category's look needs no class that the style sheet's build would have to find.
function tinted(Icon: LucideIcon, c: { 300: string; 400: string; 500: string; rgb400: string }) {
  return {
    Icon,
    bar: c[400],
    dot: c[400],
    glow: c[500],
    iconBg: `rgba(${c.rgb400}, 0.15)`,
    iconText: c[300],
    eyebrow: c[300],
  } satisfies ToastStyle;
}

const STYLES: Record<string, ToastStyle> = {
  pvp_starting: tinted(Swords, {
    300: "#fda4af",
    400: "#fb7185",
    500: "#f43f5e",
    rgb400: "251, 113, 133",
  }),
  auction_sold: tinted(Coins, {
    300: "#fcd34d",
    400: "#fbbf24",
    500: "#f59e0b",
    rgb400: "251, 191, 36",
  }),
  wyrm_tribute: tinted(Gem, {
    300: "#6ee7b7",
    400: "#34d399",
    500: "#10b981",
    rgb400: "52, 211, 153",
  }),
  lottery_win: tinted(Gift, {
    300: "#f0abfc",
    400: "#e879f9",
    500: "#d946ef",
    rgb400: "232, 121, 249",
  }),
};

/** Chat, test and alert notices and every other feed category. */
const DEFAULT_STYLE: ToastStyle = {
  Icon: BellRing,
  bar: "#9559d8",
  dot: "#9559d8",
  glow: "#844acb",
  iconBg: "rgba(149, 89, 216, 0.18)",
  iconText: "#ddd6fe",
  eyebrow: "#c4b5fd",
};

/** The look of a card by its category, compared exactly; none gets the default look. */
export function toastStyleFor(category: string | undefined | null): ToastStyle {
  if (category && Object.prototype.hasOwnProperty.call(STYLES, category)) return STYLES[category];
  return DEFAULT_STYLE;
}
