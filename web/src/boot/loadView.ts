// Each view is a script of its own: the toast window never fetches nor runs the main view's
// code, and the main window never the toast's.
import type { ComponentType } from "react";
import type { ViewName } from "./chooseView";

const LOADERS: Record<ViewName, () => Promise<ComponentType>> = {
  main: () => import("../views/main/MainView").then((m) => m.MainView),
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
