// The article body comes from the news feed as HTML and is inserted into the main window's
// page, which can call the launcher's commands: only the formatting that the article styling
// covers gets through. No scripts, handlers, styles, frames or forms; links only to web and
// mail addresses, pictures only from web addresses.
import DOMPurify from "dompurify";
import { resolveLink } from "./links";

const KEPT_ELEMENTS = [
  "p",
  "br",
  "h1",
  "h2",
  "h3",
  "h4",
  "h5",
  "h6",
  "strong",
  "b",
  "em",
  "i",
  "a",
  "ul",
  "ol",
  "li",
  "img",
  "blockquote",
  "code",
  "pre",
  "hr",
  "table",
  "thead",
  "tbody",
  "tr",
  "th",
  "td",
];

// Removed with everything inside them; any other element outside the list above keeps its text.
const DROPPED_WITH_CONTENT = [
  "script",
  "style",
  "iframe",
  "frame",
  "frameset",
  "object",
  "embed",
  "link",
  "meta",
  "base",
  "form",
  "input",
  "button",
  "select",
  "option",
  "optgroup",
  "textarea",
  "datalist",
  "output",
  "fieldset",
  "legend",
  "label",
];

/** Which attribute each element may keep. */
const KEPT_ATTRIBUTES: Record<string, string[]> = { A: ["href"], IMG: ["src", "alt"] };

const LINK_SCHEMES = new Set(["http:", "https:", "mailto:"]);
const PICTURE_SCHEMES = new Set(["http:", "https:"]);

/** A relative address stays as written; the click on it resolves it. */
function allowedAddress(value: string, schemes: Set<string>): boolean {
  const url = resolveLink(value);
  return url !== null && schemes.has(url.protocol);
}

const purifier = DOMPurify(window);
purifier.addHook("uponSanitizeAttribute", (node, data) => {
  const name = data.attrName;
  if (!(KEPT_ATTRIBUTES[node.nodeName] ?? []).includes(name)) {
    data.keepAttr = false;
  } else if (name === "href") {
    data.keepAttr = allowedAddress(data.attrValue, LINK_SCHEMES);
  } else if (name === "src") {
    data.keepAttr = allowedAddress(data.attrValue, PICTURE_SCHEMES);
  }
});

/** The safe subset of an article's HTML, as markup. */
export function sanitizeArticle(html: string): string {
  return purifier.sanitize(html, {
    ALLOWED_TAGS: KEPT_ELEMENTS,
    ALLOWED_ATTR: ["href", "src", "alt"],
    ADD_FORBID_CONTENTS: DROPPED_WITH_CONTENT,
    ALLOW_DATA_ATTR: false,
    ALLOW_ARIA_ATTR: false,
    ALLOWED_URI_REGEXP: /^(?:(?:https?|mailto):|[^a-z]|[a-z+.-]+(?:[^a-z+.\-:]|$))/i,
    KEEP_CONTENT: true,
  });
}
