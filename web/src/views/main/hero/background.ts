// The card's background picture changes with the day of the year.

export interface HeroBackground {
  src: string;
  position: string;
}

export const HERO_BACKGROUNDS: readonly HeroBackground[] = [
  { src: "/brand/hero-1.png", position: "right top" },
  { src: "/brand/hero-2.png", position: "right top" },
  { src: "/brand/hero-3.png", position: "right top" },
  { src: "/brand/hero-4.png", position: "center top" },
];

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
