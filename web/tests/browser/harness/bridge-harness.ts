// Test page for the bridge and the translation layer in Chromium: the same modules the bundle
// is built from, exposed on window for the browser tests to drive.
import * as bridge from "../../../src/bridge";
import { SUPPORTED_LANGUAGES, chooseLanguage, i18n, loadLanguage } from "../../../src/i18n";
import { fetchTranslation } from "../../../src/i18n/resources";

// Every language's table, in the layer and on its own, before the tests drive the page.
const TRANSLATIONS = Object.fromEntries(
  await Promise.all(
    SUPPORTED_LANGUAGES.map(async ({ code }) => {
      await loadLanguage(code);
      return [code, await fetchTranslation(code)] as const;
    }),
  ),
);
const harness = { bridge, i18n, chooseLanguage, TRANSLATIONS };
(window as unknown as { __harness: typeof harness }).__harness = harness;
document.body.dataset.ready = "true";
