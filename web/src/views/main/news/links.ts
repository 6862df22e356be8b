// Where a link of the news or the Explore tiles goes: the wiki and armory sites open in the
// in-app browser, other web and mail addresses in the system's default program, anything else
// (script addresses, unknown schemes, empty or broken texts) nowhere.
import { ARMORY_HOST, LINK_BASE_ORIGIN, WIKI_HOST } from "./linkSettings";
import type { InternalLinkTarget } from "./types";

const BASE_HOST = new URL(LINK_BASE_ORIGIN).hostname;
const WEB = new Set(["http:", "https:"]);
const EXTERNAL = new Set(["http:", "https:", "mailto:"]);

/**
 * A link text as an address: trimmed, then resolved against the link base origin, so "/x",
 * "x" and "//host/x" all resolve. Empty or unparsable texts give none.
 */
export function resolveLink(text: string, base: string = LINK_BASE_ORIGIN): URL | null {
  const trimmed = text.trim();
  if (!trimmed) return null;
  try {
    return new URL(trimmed, base);
  } catch {
    return null;
  }
}

/** The address the system's default program may open: http, https or mailto, normalised. */
export function externalLink(text: string): string | null {
  const url = resolveLink(text);
  return url && EXTERNAL.has(url.protocol) ? url.href : null;
}

/**
 * The in-app browser target of a link to the wiki or armory, always over https: the sites'
 * own hosts (whose bare "/" opens their start page), or the link base origin's host under a
 * path beginning "/wiki" or "/armory".
 */
export function internalLink(text: string): InternalLinkTarget | null {
  const url = resolveLink(text);
  if (!url || !WEB.has(url.protocol)) return null;
  url.protocol = "https:";
  const host = url.hostname;
  if (host === WIKI_HOST) {
    if (url.pathname === "/") url.pathname = "/wiki/";
    return { url: url.href, title: "Wiki", host: WIKI_HOST };
  }
  if (host === ARMORY_HOST) {
    if (url.pathname === "/") url.pathname = "/armory/";
    return { url: url.href, title: "Armory", host: ARMORY_HOST };
  }
  if (host === BASE_HOST && url.pathname.startsWith("/wiki")) {
    return { url: url.href, title: "Wiki", host: WIKI_HOST };
  }
  if (host === BASE_HOST && url.pathname.startsWith("/armory")) {
    return { url: url.href, title: "Armory", host: ARMORY_HOST };
  }
  return null;
}

/** What following a link does: the overlay, the system's program, or nothing. */
export type LinkAction =
  | { kind: "internal"; target: InternalLinkTarget }
  | { kind: "external"; url: string }
  | { kind: "none" };

export function linkAction(text: string): LinkAction {
  const target = internalLink(text);
  if (target) return { kind: "internal", target };
  const url = externalLink(text);
  return url ? { kind: "external", url } : { kind: "none" };
}
