/** The game's community channels, opened with the system's default program. */
export const COMMUNITY_LINKS = {
  discord: "https://discord.gg/vantorel",
  x: "https://x.com/vantorelgame",
} as const;
