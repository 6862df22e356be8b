// The link settings fixed when the front end is built (web/build-tools/link-settings.ts checks
// them and puts them into the page).

declare global {
  interface ImportMetaEnv {
    readonly VANTOREL_LINK_BASE_ORIGIN: string;
    readonly VANTOREL_WIKI_HOST: string;
    readonly VANTOREL_ARMORY_HOST: string;
    readonly VANTOREL_WEB_APP_URL: string;
  }
}

/** The https origin every article link is resolved against. */
export const LINK_BASE_ORIGIN = import.meta.env.VANTOREL_LINK_BASE_ORIGIN;
/** The game's wiki site (lower case, as the URL parser gives host names). */
export const WIKI_HOST = import.meta.env.VANTOREL_WIKI_HOST;
export const ARMORY_HOST = import.meta.env.VANTOREL_ARMORY_HOST;
/** The maker's web app, an https address ending in "/". */
export const WEB_APP_URL = import.meta.env.VANTOREL_WEB_APP_URL;
