/** The dot colour of each push category; other categories and none take the accent. */
const COLOURS: Record<string, string> = {
  friend_request: "#CD64FA",
  party_request: "#2AD4B5",
  trade_request: "#FF6C2D",
  dice_request: "#FAE464",
  duel_request: "#E02D43",
  quest_completed: "#1CD2FE",
  team_deathmatch: "#E02D43",
  pvp_starting: "#E02D43",
  auction_sold: "#FF6C2D",
  wyrm_tribute: "#FAE464",
  lottery_win: "#1CD2FE",
  news: "#844acb",
};

const DEFAULT_COLOUR = "#844acb";

export function categoryColour(category: string | null): string {
  return category !== null && Object.hasOwn(COLOURS, category) ? COLOURS[category] : DEFAULT_COLOUR;
}
