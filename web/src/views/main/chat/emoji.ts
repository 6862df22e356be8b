// The composer's emoji grid, in its order (8 columns).
// prettier-ignore
export const EMOJI = [
  "😀", "😂", "😊", "😍", "🥳", "😎", "🤔", "😅",
  "😭", "😡", "👍", "👎", "👏", "🙏", "💪", "🤝",
  "❤️", "💜", "🔥", "✨", "🎉", "💯", "⚔️", "🛡️",
  "🐉", "💎", "🏆", "🎮", "👀", "✅", "❌", "💀",
] as const;
