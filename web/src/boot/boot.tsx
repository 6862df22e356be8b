import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { chooseView } from "./chooseView";
import type { ViewName } from "./chooseView";
import { PageRoot } from "./PageRoot";

/**
 * Renders the view this page load is for into the element "root". The choice is made once per
 * load; the translation layer must be set up before this runs.
 */
export function bootPage(
  location: Pick<Location, "search" | "hash"> = window.location,
  root: HTMLElement | null = document.getElementById("root"),
): ViewName | null {
  if (!root) return null;
  const view = chooseView(location);
  createRoot(root).render(
    <StrictMode>
      <PageRoot view={view} />
    </StrictMode>,
  );
  return view;
}
