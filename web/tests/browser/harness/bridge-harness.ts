// Test page for the bridge and the translation layer in Chromium: the same modules the bundle
// is built from, exposed on window for the browser tests to drive.
import * as bridge from "../../../src/bridge";
import { chooseLanguage, i18n } from "../../../src/i18n";
import { TRANSLATIONS } from "../../../src/i18n/resources";

const harness = { bridge, i18n, chooseLanguage, TRANSLATIONS };
(window as unknown as { __harness: typeof harness }).__harness = harness;
document.body.dataset.ready = "true";
