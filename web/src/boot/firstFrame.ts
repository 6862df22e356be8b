// Evaluated before anything else of the page's script (before React and the translations). The
// calls whose answers the main view's first frame shows normally went out from the page's first
// inline script, before this script was even read; here they are taken over (or sent, where
// that script sent none). The page renders when they have all ended, or at the cap.
import { invokeEarly } from "../bridge/transport";
import { chooseView } from "./chooseView";
import { FIRST_FRAME_CAP_MS, FIRST_FRAME_COMMANDS, FIRST_FRAME_FONTS } from "./firstFrameCalls";

function sendFirstFrameCalls(): Promise<void> {
  const calls = invokeEarly(FIRST_FRAME_COMMANDS);
  const fonts = FIRST_FRAME_FONTS.map((font) => document.fonts.load(font));
  let timer: number | undefined;
  const cap = new Promise<void>((resolve) => {
    timer = window.setTimeout(resolve, FIRST_FRAME_CAP_MS);
  });
  const all = Promise.allSettled([...calls, ...fonts]).then(() => window.clearTimeout(timer));
  return Promise.race([all, cap]);
}

/**
 * Settles (never fails) when the main view's first frame has what it can have: at once in the
 * toast window, which needs none of it.
 */
export const firstFrameReady: Promise<void> =
  chooseView(window.location) === "main" ? sendFirstFrameCalls() : Promise.resolve();
