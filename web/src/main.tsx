import "./index.css";
// The translation layer is set up, and the language chosen, before anything renders.
import "./i18n";
import { bootPage } from "./boot/boot";

bootPage().catch((err: unknown) => console.error("the page's view failed to load", err));
