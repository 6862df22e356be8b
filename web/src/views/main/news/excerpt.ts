// The one-line excerpt of a news card, made from the article's HTML by text replacement: the
// cards never build a document from the feed's markup.

const ENTITIES: [RegExp, string][] = [
  [/&nbsp;/gi, " "],
  [/&amp;/gi, "&"],
  [/&lt;/gi, "<"],
  [/&gt;/gi, ">"],
  [/&quot;/gi, '"'],
];

/** Tags become spaces, the common entities their characters, white space runs one space. */
export function excerptOf(html: string): string {
  let text = html.replace(/<[^>]*>/g, " ");
  for (const [entity, char] of ENTITIES) text = text.replace(entity, char);
  return text.replace(/\s+/g, " ").trim();
}
