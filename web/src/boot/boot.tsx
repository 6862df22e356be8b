import { StrictMode } from "react";
import type { ComponentType } from "react";
import { createRoot } from "react-dom/client";
import { chooseView } from "./chooseView";
import type { ViewName } from "./chooseView";

/**
 * Each view's code, loaded by the page that shows it and by no other: the build emits a chunk
 * per view (and one for what they share), so the toast window never parses or keeps the main
 * view's code. The page is served from the launcher's memory, so the extra request costs no
 * network time.
 */
const VIEWS: Record<ViewName, () => Promise<ComponentType>> = {
  main: () => import("../views/main/MainView").then((m) => m.MainView),
  toast: () => import("../views/toast/ToastView").then((m) => m.ToastView),
};

/**
 * Loads the view this page load is for and renders it into the element "root"; answers the
 * view once it is rendered (null without the element). The choice is made once per load; the
 * translation layer must be set up before this runs.
 */
export async function bootPage(
  location: Pick<Location, "search" | "hash"> = window.location,
  root: HTMLElement | null = document.getElementById("root"),
): Promise<ViewName | null> {
  if (!root) return null;
  const view = chooseView(location);
  const View = await VIEWS[view]();
  createRoot(root).render(
    <StrictMode>
      <View />
    </StrictMode>,
  );
  return view;
}
