import { describe, expect, it } from "vitest";
import { externalLink, internalLink, linkAction, resolveLink } from "./links";
import { ARMORY_HOST, LINK_BASE_ORIGIN, WIKI_HOST } from "./linkSettings";

const BASE = LINK_BASE_ORIGIN;
const BASE_HOST = new URL(BASE).hostname;

describe("resolveLink", () => {
  it.each<[string, string | null]>([
    ["", null],
    ["   ", null],
    ["/news/winter", `${BASE}/news/winter`],
    ["  /news/winter\n", `${BASE}/news/winter`],
    ["notes.html", `${BASE}/notes.html`],
    ["//other.example/x", "https://other.example/x"],
    ["http://[::1", null],
    ["https://Example.COM/A?b=1#c", "https://example.com/A?b=1#c"],
  ])("%j resolves to %j", (text, href) => {
    expect(resolveLink(text)?.href ?? null).toBe(href);
  });
});

describe("externalLink", () => {
  it.each<[string, string | null]>([
    ["https://example.com", "https://example.com/"],
    ["http://example.com/a b", "http://example.com/a%20b"],
    ["mailto:support@example.com", "mailto:support@example.com"],
    ["notes.html", `${BASE}/notes.html`],
    ["javascript:alert(1)", null],
    [" JavaScript:alert(1)", null],
    ["java\tscript:alert(1)", null],
    ["data:text/html,<script>alert(1)</script>", null],
    ["file:///etc/passwd", null],
    ["vantorel://localhost/index.html", null],
    ["", null],
  ])("%j opens %j", (text, url) => {
    expect(externalLink(text)).toBe(url);
  });
});

describe("internalLink", () => {
  const wiki = (url: string) => ({ url, title: "Wiki", host: WIKI_HOST });
  const armory = (url: string) => ({ url, title: "Armory", host: ARMORY_HOST });
  it.each<[string, string, ReturnType<typeof wiki> | null]>([
    [
      "the wiki's start page over plain http",
      `http://${WIKI_HOST}/`,
      wiki(`https://${WIKI_HOST}/wiki/`),
    ],
    ["the wiki host without a path", `https://${WIKI_HOST}`, wiki(`https://${WIKI_HOST}/wiki/`)],
    [
      "a wiki page keeps its path, query and fragment",
      `https://${WIKI_HOST}/Items/Sword?x=1#top`,
      wiki(`https://${WIKI_HOST}/Items/Sword?x=1#top`),
    ],
    [
      "host names compare in lower case",
      `https://${WIKI_HOST.toUpperCase()}/a`,
      wiki(`https://${WIKI_HOST}/a`),
    ],
    ["the armory's start page", `http://${ARMORY_HOST}/`, armory(`https://${ARMORY_HOST}/armory/`)],
    ["a path on the link base under /wiki", "/wiki/Items", wiki(`${BASE}/wiki/Items`)],
    ["a longer first segment counts too", "/wikipedia", wiki(`${BASE}/wikipedia`)],
    ["the link base over http", `http://${BASE_HOST}/armory/x`, armory(`${BASE}/armory/x`)],
    ["another path on the link base", "/news/winter", null],
    ["another site", "https://example.com/wiki/", null],
    ["a mail address", `mailto:x@${WIKI_HOST}`, null],
    ["a script address", "javascript:alert(1)", null],
    ["spaces", "  ", null],
  ])("%s", (_name, text, target) => {
    expect(internalLink(text)).toEqual(target);
  });
});

describe("linkAction", () => {
  it.each([
    ["/wiki/Items", "internal"],
    ["https://example.com/", "external"],
    ["mailto:x@example.com", "external"],
    ["javascript:void(0)", "none"],
    ["", "none"],
  ])("%j: %s", (text, kind) => {
    expect(linkAction(text).kind).toBe(kind);
  });
});
