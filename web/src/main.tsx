// First, before React and the translations: the calls the main view's first frame needs go out
// while the rest of the bundle is evaluated.
import "./boot/firstFrame";
import "./index.css";
// The translation layer is set up, and the language chosen, before anything renders.
import "./i18n";
import { bootPage } from "./boot/boot";

void bootPage();
