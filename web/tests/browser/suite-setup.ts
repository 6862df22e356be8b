// Set-up of the whole browser suite, run once before the first test file: one static server for
// dist/ (and the bridge harness under /__harness/) and one headless Chromium that every test file
// connects to. Each test then opens its pages in a context of its own.
import fs from "node:fs";
import type { TestProject } from "vitest/node";
import { chromium } from "playwright-core";
import { buildHarness } from "./harness/build";
import { CHROMIUM, CHROMIUM_ARGS, DIST_DIR, startStaticServer } from "./static-server";

declare module "vitest" {
  export interface ProvidedContext {
    /** The static server's origin, for example http://127.0.0.1:40123. */
    pageOrigin: string;
    /** Where the suite's Chromium listens for playwright connections. */
    browserEndpoint: string;
  }
}

export default async function setup(project: TestProject) {
  const harnessDir = await buildHarness();
  const server = await startStaticServer({ "/": DIST_DIR, "/__harness/": harnessDir });
  const browser = await chromium.launchServer({
    executablePath: CHROMIUM,
    headless: true,
    args: CHROMIUM_ARGS,
  });
  project.provide("pageOrigin", server.origin);
  project.provide("browserEndpoint", browser.wsEndpoint());
  return async () => {
    await browser.close();
    await server.close();
    fs.rmSync(harnessDir, { recursive: true, force: true });
  };
}
