import "./index.css";
// The translation layer is set up, and the language chosen, before anything renders.
import { languageReady } from "./i18n";
import { bootPage } from "./boot/boot";
import { chooseView } from "./boot/chooseView";
import { loadView } from "./boot/loadView";

// The view's script and the language's table are fetched side by side; the first render waits
// for both, so that it draws the whole view in the chosen language at once. A view that could
// not be fetched is asked for again by the root.
void Promise.allSettled([loadView(chooseView(window.location)), languageReady()]).then(() => {
  bootPage();
});
