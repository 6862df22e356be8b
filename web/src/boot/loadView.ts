// The main view is in the page's own script: the main window is the one the player waits for,
// and a second script of its own would be fetched and run after the page's, later than its
// first frame could be drawn. The toast view is a script of its own, which the main window never
// fetches; the toast window's page loads only after the main page's first frame, and fetches
// neither the layers nor other languages.
import type { ComponentType } from "react";
import { MainView } from "../views/main/MainView";
import type { ViewName } from "./chooseView";

const LOADERS: Record<ViewName, () => Promise<ComponentType>> = {
  main: () => Promise.resolve(MainView),
  toast: () => import("../views/toast/ToastView").then((m) => m.ToastView),
};

const loaded = new Map<ViewName, ComponentType>();
const pending = new Map<ViewName, Promise<ComponentType>>();

/**
 * The root component of `view`, once its script is in. Asked again, it answers the same
 * promise; a script that could not be read is asked for again next time.
 */
export function loadView(view: ViewName): Promise<ComponentType> {
  const known = loaded.get(view);
  if (known) return Promise.resolve(known);
  let answer = pending.get(view);
  if (!answer) {
    answer = LOADERS[view]().then(
      (component) => {
        loaded.set(view, component);
        return component;
      },
      (err: unknown) => {
        pending.delete(view);
        throw err;
      },
    );
    pending.set(view, answer);
  }
  return answer;
}

/** The root component of `view` when its script is already in, so it renders at once. */
export function loadedView(view: ViewName): ComponentType | undefined {
  return loaded.get(view);
}
