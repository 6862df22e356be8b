import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { chooseView } from "./chooseView";
import type { ViewName } from "./chooseView";
import { firstFrameReady } from "./firstFrame";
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
  // Everything the first render waits for, together. Each settles in bounded time and none
  // fails: the first-frame answers and fonts settle at their cap.
  const ready: Promise<unknown>[] = [firstFrameReady];
  await Promise.all(ready);
  createRoot(root).render(
    <StrictMode>
      <PageRoot view={view} />
    </StrictMode>,
  );
  return view;
}
