// Where the page's links go: the origin that article links are resolved against, the game's wiki
// and armory hosts and the maker's web app. They are fixed when the front end is built, from the
// environment of the build (defaults below), and checked here so that a bad value stops the
// build instead of shipping a page whose links lead nowhere.

export interface LinkSettings {
  /** An https origin: the base of every article link; its /wiki and /armory paths count as those sites. */
  linkBaseOrigin: string;
  wikiHost: string;
  armoryHost: string;
  /** An https address ending in "/". */
  webAppUrl: string;
}

export const LINK_SETTING_DEFAULTS: LinkSettings = {
  linkBaseOrigin: "https://assets.vantorel.invalid",
  wikiHost: "wiki.vantorel.invalid",
  armoryHost: "armory.vantorel.invalid",
  webAppUrl: "https://app.vantorel.invalid/",
};

/** The environment variable of each setting. */
export const LINK_SETTING_VARIABLES: Record<keyof LinkSettings, string> = {
  linkBaseOrigin: "VANTOREL_LINK_BASE_ORIGIN",
  wikiHost: "VANTOREL_WIKI_HOST",
  armoryHost: "VANTOREL_ARMORY_HOST",
  webAppUrl: "VANTOREL_WEB_APP_URL",
};

function parse(value: string): URL | null {
  try {
    return new URL(value);
  } catch {
    return null;
  }
}

function origin(name: string, value: string): string {
  const url = parse(value);
  if (!url || url.protocol !== "https:" || url.username || url.password) {
    throw new Error(`${name} must be an https origin, got "${value}"`);
  }
  if (url.pathname !== "/" || url.search || url.hash) {
    throw new Error(`${name} must be an origin without a path, query or fragment, got "${value}"`);
  }
  return url.origin;
}

function host(name: string, value: string): string {
  const url = parse(`https://${value}/`);
  // The links compare host names as the URL parser gives them: in lower case, without a port.
  if (!value || !url || url.host !== value.toLowerCase() || url.port) {
    throw new Error(`${name} must be a host name, got "${value}"`);
  }
  return url.hostname;
}

function address(name: string, value: string): string {
  const url = parse(value);
  if (!url || url.protocol !== "https:" || !url.href.endsWith("/") || url.search || url.hash) {
    throw new Error(`${name} must be an https address ending in "/", got "${value}"`);
  }
  return url.href;
}

/** The settings from the environment, each one else its default; throws on a bad value. */
export function linkSettings(env: Record<string, string | undefined>): LinkSettings {
  const value = (key: keyof LinkSettings) =>
    env[LINK_SETTING_VARIABLES[key]] || LINK_SETTING_DEFAULTS[key];
  return {
    linkBaseOrigin: origin(LINK_SETTING_VARIABLES.linkBaseOrigin, value("linkBaseOrigin")),
    wikiHost: host(LINK_SETTING_VARIABLES.wikiHost, value("wikiHost")),
    armoryHost: host(LINK_SETTING_VARIABLES.armoryHost, value("armoryHost")),
    webAppUrl: address(LINK_SETTING_VARIABLES.webAppUrl, value("webAppUrl")),
  };
}

/** The page sees each setting as import.meta.env.<variable>. */
export function linkSettingsDefine(settings: LinkSettings): Record<string, string> {
  const define: Record<string, string> = {};
  for (const key of Object.keys(LINK_SETTING_VARIABLES) as (keyof LinkSettings)[]) {
    define[`import.meta.env.${LINK_SETTING_VARIABLES[key]}`] = JSON.stringify(settings[key]);
  }
  return define;
}
