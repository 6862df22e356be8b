/**
 * The age of a push item in the panel's short form, the same in every language: "now" under a
 * minute (and for times ahead of the clock), then whole minutes, hours and days ("5m", "3h",
 * "2d"). No text for a time that does not parse.
 */
export function relativeTime(createdAt: string, now: number): string {
  const at = Date.parse(createdAt);
  if (Number.isNaN(at)) return "";
  const minutes = Math.floor((now - at) / 60_000);
  if (minutes < 1) return "now";
  if (minutes < 60) return `${minutes}m`;
  const hours = Math.floor(minutes / 60);
  if (hours < 24) return `${hours}h`;
  return `${Math.floor(hours / 24)}d`;
}
