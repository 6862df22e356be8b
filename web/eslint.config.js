import fs from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import js from "@eslint/js";
import reactHooks from "eslint-plugin-react-hooks";
import reactRefresh from "eslint-plugin-react-refresh";
import globals from "globals";
import tseslint from "typescript-eslint";

const here = path.dirname(fileURLToPath(import.meta.url));

// The back end's channel into the page (window.__VANTOREL_IPC__ and any later global of that
// family) is reached through src/bridge alone, so that everything else runs unchanged against
// the scripted fake back end of the browser tests.
const pageChannel = {
  message: "The launcher's page channel is reached only through src/bridge.",
  selectors: ["Identifier[name=/^__VANTOREL_/]", "Literal[value=/^__VANTOREL_/]"],
};
const pageChannelRule = [
  "error",
  ...pageChannel.selectors.map((selector) => ({ selector, message: pageChannel.message })),
];

// A feature of the main view (a folder under src/views/main) imports neither another feature
// nor the main view's own files: what two features share lives in components/, lib/ or bridge/.
// The rule sees import specifiers, not resolved paths, so each depth below the feature folder
// gets the pattern that climbs out of it.
const MAIN_VIEW = "src/views/main";
const FEATURE_DEPTHS = 4;
const features = fs
  .readdirSync(path.join(here, MAIN_VIEW), { withFileTypes: true })
  .filter((entry) => entry.isDirectory())
  .map((entry) => entry.name);

function outOfFeature(depth) {
  const up = (n) => `(?:\\.\\./){${n}}`;
  // ../<x> out of the feature folder, ../../main/<x> via views, ../../../views/main/<x> via src.
  return `^(?:${up(depth + 1)}(?!\\.\\./)|${up(depth)}\\.\\.$|${up(depth + 2)}main(?:/|$)|${up(depth + 3)}views/main(?:/|$))`;
}

const featureBoundaries = features.flatMap((feature) =>
  Array.from({ length: FEATURE_DEPTHS }, (_, depth) => ({
    files: [`${MAIN_VIEW}/${feature}/${"*/".repeat(depth)}*.{ts,tsx}`],
    rules: {
      "no-restricted-imports": [
        "error",
        {
          patterns: [
            {
              regex: outOfFeature(depth),
              message: `The ${feature} feature imports no other feature and none of the main view's own files; shared code belongs in components/, lib/ or bridge/.`,
            },
          ],
        },
      ],
    },
  })),
);

export default tseslint.config(
  { ignores: ["node_modules", ".generated"] },
  {
    files: ["**/*.{ts,tsx}"],
    extends: [js.configs.recommended, ...tseslint.configs.recommended],
    languageOptions: { ecmaVersion: 2022, globals: globals.browser },
    plugins: { "react-hooks": reactHooks, "react-refresh": reactRefresh },
    rules: {
      ...reactHooks.configs.recommended.rules,
      "react-refresh/only-export-components": ["error", { allowConstantExport: true }],
    },
  },
  {
    files: ["src/**/*.{ts,tsx}"],
    ignores: ["src/bridge/**"],
    rules: { "no-restricted-syntax": pageChannelRule },
  },
  // Shared code never reaches up into a view.
  {
    files: ["src/components/**/*.{ts,tsx}", "src/lib/**/*.{ts,tsx}", "src/bridge/**/*.{ts,tsx}"],
    rules: {
      "no-restricted-imports": [
        "error",
        {
          patterns: [
            {
              regex: "(?:^|/)views(?:/|$)",
              message: "Shared code (components/, lib/, bridge/) imports no view.",
            },
          ],
        },
      ],
    },
  },
  ...featureBoundaries,
  {
    files: ["scripts/**/*.mjs", "*.config.{js,ts}", "tests/browser/**/*.ts"],
    languageOptions: { globals: globals.node },
  },
  {
    files: ["scripts/**/*.mjs", "*.config.js"],
    extends: [js.configs.recommended],
  },
);
