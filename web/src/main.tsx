import "./index.css";
// The translation layer is set up, and the language chosen, before anything renders.
import "./i18n";
import { bootPage } from "./boot/boot";

bootPage();
