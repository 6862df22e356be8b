import { StrictMode } from "react";
import { flushSync } from "react-dom";
import { createRoot } from "react-dom/client";
import { chooseView } from "./chooseView";
import type { ViewName } from "./chooseView";
import { languageReady } from "../i18n";
import { firstFrameReady } from "./firstFrame";
import { loadView } from "./loadView";
import { PageRoot } from "./PageRoot";

/**
 * Renders the view this page load is for into the element "root", once what its first frame
 * needs is ready. The choice is made once per load; the translation layer must be set up before
 * this runs.
 */
export async function bootPage(
  location: Pick<Location, "search" | "hash"> = window.location,
  root: HTMLElement | null = document.getElementById("root"),
): Promise<ViewName | null> {
  if (!root) return null;
  const view = chooseView(location);
  // Everything the first render waits for, together, so that it draws the whole view in the
  // chosen language at once: the first-frame answers and fonts (settled at their cap), the
  // view's script and the language's table (English stands in for a table that cannot be read).
  // A view whose script could not be read is asked for again by the root.
  const ready: Promise<unknown>[] = [
    firstFrameReady,
    loadView(view).catch(() => {}),
    languageReady(),
  ];
  await Promise.all(ready);
  // Rendered here and now: left to React's scheduler, the render would wait for a task of its
  // own, and the page would often draw one more frame of its bare background before it. The
  // mount effects run in this task too. Nothing in the first render may suspend: a synchronous
  // render with no Suspense boundary fails instead of waiting.
  const reactRoot = createRoot(root);
  flushSync(() => {
    reactRoot.render(
      <StrictMode>
        <PageRoot view={view} />
      </StrictMode>,
    );
  });
  return view;
}
