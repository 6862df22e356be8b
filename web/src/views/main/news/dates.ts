// News dates in the web view's own locale (not the launcher's interface language): the card's
// short chip and the article's full date.

function parsed(text: string): Date | null {
  const date = new Date(text);
  return Number.isNaN(date.getTime()) ? null : date;
}

/** "Dec 1": month and day, no year; empty for a date that does not parse. */
export function cardDate(text: string, locale?: string): string {
  const date = parsed(text);
  return date ? date.toLocaleDateString(locale, { month: "short", day: "numeric" }) : "";
}

/** "December 1, 2026"; the text as received for a date that does not parse. */
export function articleDate(text: string, locale?: string): string {
  const date = parsed(text);
  return date
    ? date.toLocaleDateString(locale, { year: "numeric", month: "long", day: "numeric" })
    : text;
}
