import { defineConfig } from "vitest/config";

// Browser tests: Node drives Debian's Chromium through playwright-core against the built front end (the build folder's frontend/dist).
// One static server and one Chromium serve the whole suite (tests/browser/suite-setup.ts); every
// page opens in a fresh context of that browser, so test files run side by side: each waits on
// the states it checks, never on another file.
export default defineConfig({
  test: {
    environment: "node",
    include: ["tests/browser/**/*.test.ts"],
    globalSetup: ["tests/browser/suite-setup.ts"],
    setupFiles: ["tests/browser/suite-hooks.ts"],
    testTimeout: 60_000,
    hookTimeout: 120_000,
    pool: "forks",
    maxWorkers: "50%",
    minWorkers: 1,
  },
});
