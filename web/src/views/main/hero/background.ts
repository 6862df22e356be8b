// The card's background picture changes with the day of the year. Each picture is served at two
// widths (drawn by scripts/assets/art.mjs); the card loads the smallest that covers it.

import { PAN_LARGEST_SCALE } from "./pan";

/** One size of a picture: its address and its width in pixels. */
export interface HeroPicture {
  src: string;
  width: number;
}

export interface HeroBackground {
  /** The sizes of the picture, narrowest first. */
  pictures: readonly HeroPicture[];
  position: string;
}

/** The widths every hero picture is drawn at (scripts/assets/art.mjs, HERO_WIDTHS). */
export const HERO_PICTURE_WIDTHS = [1280, 2560] as const;

const sizes = (n: number): HeroPicture[] =>
  HERO_PICTURE_WIDTHS.map((width) => ({ src: `/brand/hero-${n}-${width}.png`, width }));

export const HERO_BACKGROUNDS: readonly HeroBackground[] = [
  { pictures: sizes(1), position: "right top" },
  { pictures: sizes(2), position: "right top" },
  { pictures: sizes(3), position: "right top" },
  { pictures: sizes(4), position: "center top" },
];

/**
 * The size of `background` to load for a card `cardWidth` CSS pixels wide at `dpr` device pixels
 * per CSS pixel: the narrowest at least as wide as the card at the drift's largest scale, in
 * device pixels, or the widest when none is. The card covers its width with the picture (the
 * card is always wider in proportion than the pictures), so its width alone decides.
 */
export function pictureFor(
  background: HeroBackground,
  cardWidth: number,
  dpr: number,
): HeroPicture {
  const needed = cardWidth * dpr * PAN_LARGEST_SCALE;
  const { pictures } = background;
  return pictures.find((p) => p.width >= needed) ?? pictures[pictures.length - 1];
}

const DAY_MS = 86_400_000;

/**
 * The day of the year of the local date of `now`: 1 on 1 January. It is counted on the
 * calendar (UTC dates of the same year, month and day) rather than from elapsed milliseconds,
 * because a local midnight in winter and the same clock time in summer are 23 or 25 hours
 * apart where daylight saving applies, which would shift the count near midnight.
 */
export function dayOfYear(now: Date): number {
  const y = now.getFullYear();
  const today = Date.UTC(y, now.getMonth(), now.getDate());
  const lastDayOfPreviousYear = Date.UTC(y, 0, 0);
  return Math.round((today - lastDayOfPreviousYear) / DAY_MS);
}

export function heroBackgroundFor(now: Date): HeroBackground {
  return HERO_BACKGROUNDS[dayOfYear(now) % HERO_BACKGROUNDS.length];
}
