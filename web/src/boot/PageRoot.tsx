import { useEffect, useState } from "react";
import type { ComponentType } from "react";
import type { ViewName } from "./chooseView";
import { loadView, loadedView } from "./loadView";

/**
 * The page's root: the toast view in the toast window, the main view everywhere else. A view
 * whose script is in (loadView before the first render) renders at once; otherwise the root
 * stays empty until it is in.
 */
export function PageRoot({ view }: { view: ViewName }) {
  const [View, setView] = useState<ComponentType | undefined>(() => loadedView(view));
  useEffect(() => {
    if (View) return;
    let live = true;
    loadView(view).then(
      (component) => {
        if (live) setView(() => component);
      },
      (err: unknown) => console.error("the page's view could not be loaded", err),
    );
    return () => {
      live = false;
    };
  }, [View, view]);
  return View ? <View /> : null;
}
