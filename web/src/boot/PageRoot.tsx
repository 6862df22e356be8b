import { MainView } from "../views/main/MainView";
import { ToastView } from "../views/toast/ToastView";
import type { ViewName } from "./chooseView";

/** The page's root: the toast view in the toast window, the main view everywhere else. */
export function PageRoot({ view }: { view: ViewName }) {
  return view === "toast" ? <ToastView /> : <MainView />;
}
