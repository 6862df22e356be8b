// Shared pieces of the news browser tests: articles as the back end answers them, the link
// settings the page was built with, and the page's state read in one go.
import type { Page } from "playwright-core";
import { linkSettings } from "../../build-tools/link-settings";
import type { RecordedCall } from "./fake-backend";
import type { FakeBackend } from "./helpers";

/** The page is built with the settings of the environment it is tested in. */
export const LINKS = linkSettings(process.env);

/** An article as `fetch_news` answers it. */
export function article(id: number, fields: Record<string, unknown> = {}) {
  return {
    id,
    title: `Dispatch ${id}`,
    content_html: `<p>Body of dispatch ${id}.</p>`,
    image_path: null,
    image_id: null,
    published: true,
    sort_order: id,
    created_at: "2026-12-01T12:00:00Z",
    updated_at: "2026-12-01T12:00:00Z",
    ...fields,
  };
}

export const articles = (n: number) => Array.from({ length: n }, (_, i) => article(i + 1));

/** The titles of the cards on the grid, in order. */
export const cardTitles = (page: Page) =>
  page.locator('[data-testid="news-card"] h3').allTextContents();

/** The addresses handed to the system's default program so far. */
export async function shellOpened(fake: FakeBackend): Promise<string[]> {
  const calls: RecordedCall[] = await fake.callsOf("plugin:shell|open");
  return calls.map((c) => String(c.args?.path));
}

/**
 * Lets the page finish what it was doing: a message through a MessageChannel is handled after
 * the tasks queued before it, React's rendering work included, and it runs while the page
 * clock is paused.
 */
export async function settlePage(page: Page): Promise<void> {
  for (let i = 0; i < 3; i++) {
    await page.evaluate(
      () =>
        new Promise<void>((resolve) => {
          const channel = new MessageChannel();
          channel.port1.onmessage = () => resolve();
          channel.port2.postMessage(null);
        }),
    );
  }
}
