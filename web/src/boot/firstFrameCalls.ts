// What the main view's first frame waits for before it renders (see firstFrame.ts).

/**
 * The main view's mount calls whose answers its first frame shows, in the order the mount makes
 * them: the launcher version (footer), the platform (status line), the developer state and the
 * branch (channel, branch chip, whether accounts and chat are offered), the install state
 * (hero button and status line), the playtime badge, and the account slot.
 */
export const FIRST_FRAME_COMMANDS = [
  "plugin:app|version",
  "get_platform",
  "is_dev_mode_available",
  "is_dev_mode_unlocked",
  "get_branch",
  "check_for_update",
  "get_playtime_stats",
  "get_player_session",
  "list_player_accounts",
] as const;

/**
 * The longest the first render waits, from when the calls went out, for their answers and the
 * fonts. Most answers take milliseconds, but the status check may have to reach the network and
 * a slow or locked keyring can hold the account answers for seconds: the window must not stay
 * blank for them. Past the cap the page renders with placeholders where an answer is missing
 * and applies it when it comes.
 */
export const FIRST_FRAME_CAP_MS = 400;

/** The faces the first frame draws with: the title's display face and the text's two weights. */
export const FIRST_FRAME_FONTS = [
  '400 1em "Suez One"',
  '400 1em "Noto Sans"',
  '700 1em "Noto Sans"',
];
