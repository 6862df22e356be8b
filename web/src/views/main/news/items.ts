// The news list as the page reads it. An entry that is not a record cannot be shown and is
// left out; a field of the wrong kind reads as empty, so one odd article does not take the
// rest of the list (or the page) with it.
import type { NewsItem } from "../../../bridge";

const text = (v: unknown): string => (typeof v === "string" ? v : "");

export function readableNews(list: unknown): NewsItem[] {
  if (!Array.isArray(list)) return [];
  const out: NewsItem[] = [];
  for (const entry of list as unknown[]) {
    if (entry === null || typeof entry !== "object" || Array.isArray(entry)) continue;
    const item = entry as Record<string, unknown>;
    out.push({
      ...(item as unknown as NewsItem),
      title: text(item.title),
      content_html: text(item.content_html),
      created_at: text(item.created_at),
      image_path: typeof item.image_path === "string" ? item.image_path : null,
    });
  }
  return out;
}
