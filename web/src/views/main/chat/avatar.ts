// A player's avatar without a picture: a colour from the id and the initials of the name.

export const AVATAR_PALETTE = [
  "#844acb",
  "#1CD2FE",
  "#FF6C2D",
  "#2AD4B5",
  "#CD64FA",
  "#FAE464",
  "#E02D43",
  "#5b8cff",
] as const;

export function avatarColour(id: number): string {
  return AVATAR_PALETTE[Math.abs(Math.trunc(id)) % AVATAR_PALETTE.length];
}

/** Two letters of the name (first of two words, or the first two of one), else id digits. */
export function avatarInitials(
  name: string | null | undefined,
  id: number,
  locale: string,
): string {
  const words = (name ?? "").trim().split(/\s+/).filter(Boolean);
  if (words.length === 0) {
    const digits = String(Math.abs(Math.trunc(id)));
    return digits.length <= 2 ? digits : digits.slice(-2);
  }
  const chars =
    words.length >= 2
      ? [Array.from(words[0])[0], Array.from(words[1])[0]]
      : Array.from(words[0]).slice(0, 2);
  return chars.join("").toLocaleUpperCase(locale);
}
