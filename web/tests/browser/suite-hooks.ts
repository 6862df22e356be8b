// Run before every browser test file: the pages a test left open (a failed test does not reach
// its own close) go after each test, and the file's connection to the browser after the last.
import { afterAll, afterEach } from "vitest";
import { closeOpenPages, disconnectBrowser } from "./helpers";

afterEach(async () => {
  await closeOpenPages();
});

afterAll(async () => {
  await disconnectBrowser();
});
