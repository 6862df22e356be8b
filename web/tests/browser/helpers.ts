// Shared pieces of the browser tests: the suite's static server for dist/ on 127.0.0.1 and its
// one Chromium driven by playwright-core (a fresh context per page), and a handle on the fake
// back end that the page sees as the launcher.
import fs from "node:fs";
import path from "node:path";
import { chromium } from "playwright-core";
import type { Browser, BrowserContext, Page } from "playwright-core";
import { inject } from "vitest";
import { installFakeBackend } from "./fake-backend";
import type { FakeBackendConfig, RecordedCall } from "./fake-backend";
import { DIST_DIR } from "./static-server";

export {
  CHROMIUM,
  CHROMIUM_ARGS,
  DIST_DIR,
  TEST_OUTPUT_DIR,
  WEB_DIR,
  startStaticServer,
} from "./static-server";
export type { StaticServer } from "./static-server";

/** The suite's static server (started once for all test files). */
export function pageOrigin(): string {
  return inject("pageOrigin");
}

let connection: Promise<Browser> | undefined;

/** This file's connection to the suite's one Chromium, made on first use. */
function suiteBrowser(): Promise<Browser> {
  connection ??= chromium.connect(inject("browserEndpoint"));
  return connection;
}

/** Ends this file's connection; the browser itself runs on for the next file. */
export async function disconnectBrowser(): Promise<void> {
  const pending = connection;
  connection = undefined;
  if (pending) await (await pending).close();
}

const openContexts = new Set<BrowserContext>();

/** Closes every page still open, with its context. */
export async function closeOpenPages(): Promise<void> {
  const contexts = [...openContexts];
  openContexts.clear();
  await Promise.all(contexts.map((context) => context.close()));
}

export interface PageOptions {
  /** The web view's language (default en-US). */
  locale?: string;
  /**
   * The page clock stands still at this time from the first script on: no time-out, delay or
   * timer fires until the test moves the clock (page.clock.runFor), however slow the machine.
   * The clock is set up before the page exists, so no wall-clock time can pass in between.
   */
  pausedAt?: Date;
  /** The page's size in CSS pixels (default 1100 x 760). */
  viewport?: { width: number; height: number };
  /** Device pixels per CSS pixel (default 1). */
  deviceScaleFactor?: number;
  /** Runs on the new page before it loads (init scripts of the test's own, routes). */
  beforeLoad?: (page: Page) => Promise<unknown>;
}

/**
 * A new context of the suite's Chromium (empty storage, its own page clock) with one page.
 * Every request that does not go to the suite's server is aborted, so a page that tried to
 * reach the network would fail visibly. Closing the page closes the context.
 */
async function newPage(options: PageOptions): Promise<Page> {
  const browser = await suiteBrowser();
  const context = await browser.newContext({
    locale: options.locale ?? "en-US",
    viewport: options.viewport ?? { width: 1100, height: 760 },
    deviceScaleFactor: options.deviceScaleFactor ?? 1,
  });
  openContexts.add(context);
  const origin = pageOrigin();
  await context.route("**/*", (route) => {
    if (
      route
        .request()
        .url()
        .startsWith(origin + "/")
    )
      return route.continue();
    return route.abort();
  });
  if (options.pausedAt) {
    await context.clock.install({ time: options.pausedAt });
    await context.clock.pauseAt(options.pausedAt);
  }
  const page = await context.newPage();
  page.once("close", () => {
    openContexts.delete(context);
    context.close().catch(() => {});
  });
  return page;
}

/** The test's side of the fake back end running in a page. */
export class FakeBackend {
  constructor(readonly page: Page) {}

  calls(): Promise<RecordedCall[]> {
    return this.page.evaluate(() => JSON.parse(JSON.stringify(window.__VANTOREL_FAKE__!.calls)));
  }

  async callsOf(cmd: string): Promise<RecordedCall[]> {
    return (await this.calls()).filter((c) => c.cmd === cmd);
  }

  /** Waits until `cmd` has been called at least `count` times. */
  async waitForCall(cmd: string, count = 1): Promise<RecordedCall[]> {
    await this.page.waitForFunction(
      ([c, n]) => window.__VANTOREL_FAKE__!.calls.filter((x) => x.cmd === c).length >= n,
      [cmd, count] as const,
    );
    return this.callsOf(cmd);
  }

  setAnswer(cmd: string, value: unknown) {
    return this.page.evaluate(([c, v]) => window.__VANTOREL_FAKE__!.setAnswer(c, v), [
      cmd,
      value,
    ] as const);
  }

  setRejection(cmd: string, text: string) {
    return this.page.evaluate(([c, t]) => window.__VANTOREL_FAKE__!.setRejection(c, t), [
      cmd,
      text,
    ] as const);
  }

  setHold(cmd: string, hold: boolean) {
    return this.page.evaluate(([c, h]) => window.__VANTOREL_FAKE__!.setHold(c, h), [
      cmd,
      hold,
    ] as const);
  }

  release(cmd: string, value: unknown): Promise<number> {
    return this.page.evaluate(([c, v]) => window.__VANTOREL_FAKE__!.release(c, v), [
      cmd,
      value,
    ] as const);
  }

  fail(cmd: string, text: string): Promise<number> {
    return this.page.evaluate(([c, t]) => window.__VANTOREL_FAKE__!.fail(c, t), [
      cmd,
      text,
    ] as const);
  }

  emit(event: string, payload: unknown) {
    return this.page.evaluate(([e, p]) => window.__VANTOREL_FAKE__!.emit(e, p), [
      event,
      payload,
    ] as const);
  }
}

/**
 * Opens `pathAndQuery` of the suite's server in a new page whose back end is the scripted fake,
 * installed before any of the page's scripts run (as the launcher's user script is). The fake
 * is installed again on every load of the page, with the same configuration. `requests` lists
 * the paths the page fetched from the server.
 */
export async function openPage(
  pathAndQuery: string,
  config: FakeBackendConfig = {},
  options: PageOptions = {},
): Promise<{ page: Page; fake: FakeBackend; errors: string[]; requests: string[] }> {
  const page = await newPage(options);
  const errors: string[] = [];
  const requests: string[] = [];
  page.on("pageerror", (err) => errors.push(String(err)));
  page.on("console", (msg) => {
    if (msg.type() === "error") errors.push(msg.text());
  });
  page.on("requestfinished", (request) => requests.push(new URL(request.url()).pathname));
  await page.addInitScript(installFakeBackend, config);
  await options.beforeLoad?.(page);
  // Tests wait for the states they check; the load event (the large pictures) is not one.
  await page.goto(pageOrigin() + pathAndQuery, { waitUntil: "domcontentloaded" });
  return { page, fake: new FakeBackend(page), errors, requests };
}

export function distReady(): boolean {
  return fs.existsSync(path.join(DIST_DIR, "index.html"));
}

/** The layers the first frame never shows, by the module each script is named after. */
export const DEFERRED_LAYERS = [
  "ChatPanel",
  "SettingsDrawerBody",
  "DevUnlockDialog",
  "LoginDialog",
  "NewsArticleDialog",
  "InAppBrowser",
];

/** Every language but English (the page's own script holds English), each a script of its own. */
export const NON_ENGLISH_LANGUAGES = [
  "uk",
  "vi",
  "es",
  "zh",
  "pt",
  "ru",
  "be",
  "bg",
  "pl",
  "it",
  "fr",
  "de",
  "nl",
  "tl",
];
