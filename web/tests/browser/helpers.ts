// Shared pieces of the browser tests: a static server for the built front end on 127.0.0.1,
// Debian's Chromium driven by playwright-core with a fresh profile, and a handle on the fake back
// end that the page sees as the launcher.
import fs from "node:fs";
import http from "node:http";
import type { AddressInfo } from "node:net";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";
import { frontendOutDir } from "../../build-tools/frontend-out";
import type { BrowserContext, Page } from "playwright-core";
import { installFakeBackend } from "./fake-backend";
import type { FakeBackendConfig, RecordedCall } from "./fake-backend";

export const WEB_DIR = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");
export const DIST_DIR = frontendOutDir(WEB_DIR);
export const CHROMIUM = process.env.VANTOREL_CHROMIUM ?? "/usr/bin/chromium";

const CONTENT_TYPES: Record<string, string> = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript; charset=utf-8",
  ".css": "text/css; charset=utf-8",
  ".ttf": "font/ttf",
  ".png": "image/png",
  ".json": "application/json",
};

export interface StaticServer {
  origin: string;
  /** Paths requested so far (without the query). */
  requests: string[];
  close(): Promise<void>;
}

/**
 * Serves folders on 127.0.0.1: `mounts` maps a URL prefix ("/" or "/__harness/") to a folder.
 * The query is not part of the path, as in the launcher's own scheme handler.
 */
export async function startStaticServer(mounts: Record<string, string>): Promise<StaticServer> {
  const prefixes = Object.keys(mounts).sort((a, b) => b.length - a.length);
  const requests: string[] = [];
  const server = http.createServer((req, res) => {
    const url = new URL(req.url ?? "/", "http://127.0.0.1");
    let pathname = decodeURIComponent(url.pathname);
    requests.push(pathname);
    if (pathname === "/") pathname = "/index.html";
    const prefix = prefixes.find((p) => pathname.startsWith(p));
    if (!prefix) {
      res.writeHead(404).end();
      return;
    }
    const root = mounts[prefix];
    const file = path.resolve(root, "." + pathname.slice(prefix.length - 1));
    if (!file.startsWith(path.resolve(root) + path.sep) || !fs.existsSync(file)) {
      console.error(`static server: 404 for ${req.url} (${file})`);
      res.writeHead(404).end();
      return;
    }
    const type = CONTENT_TYPES[path.extname(file)] ?? "application/octet-stream";
    res.writeHead(200, { "content-type": type, "cache-control": "no-store" });
    fs.createReadStream(file).pipe(res);
  });
  await new Promise<void>((resolve) => server.listen(0, "127.0.0.1", resolve));
  const { port } = server.address() as AddressInfo;
  return {
    origin: `http://127.0.0.1:${port}`,
    requests,
    close: () =>
      new Promise<void>((resolve) => {
        server.closeAllConnections();
        server.close(() => resolve());
      }),
  };
}

export interface Browser {
  context: BrowserContext;
  close(): Promise<void>;
}

/**
 * Starts headless Chromium with a new empty profile. Every request that does not go to
 * `allowedOrigin` is aborted, so a page that tried to reach the network would fail visibly.
 */
export async function launchChromium(
  allowedOrigin: string,
  options: { locale?: string } = {},
): Promise<Browser> {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), "vantorel-chromium-"));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: CHROMIUM,
    headless: true,
    locale: options.locale ?? "en-US",
    viewport: { width: 1100, height: 760 },
    args: [
      "--no-sandbox",
      "--disable-gpu",
      "--disable-quic",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
    ],
  });
  await context.route("**/*", (route) => {
    if (
      route
        .request()
        .url()
        .startsWith(allowedOrigin + "/")
    )
      return route.continue();
    return route.abort();
  });
  return {
    context,
    close: async () => {
      await context.close();
      fs.rmSync(profile, { recursive: true, force: true });
    },
  };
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
 * Opens `url` in a new page whose back end is the scripted fake, installed before any of the
 * page's scripts run (as the launcher's user script is). The fake is installed again on every
 * load of the page, with the same configuration.
 */
export async function openPage(
  context: BrowserContext,
  url: string,
  config: FakeBackendConfig = {},
  options: { clockAt?: Date } = {},
): Promise<{ page: Page; fake: FakeBackend; errors: string[] }> {
  const page = await context.newPage();
  // With a clock, the page's timers and Date are fake from the first script on; time still
  // flows until the test pauses it (page.clock.pauseAt) or moves it (runFor, fastForward).
  if (options.clockAt) await page.clock.install({ time: options.clockAt });
  const errors: string[] = [];
  page.on("pageerror", (err) => errors.push(String(err)));
  page.on("console", (msg) => {
    if (msg.type() === "error") errors.push(msg.text());
  });
  await page.addInitScript(installFakeBackend, config);
  await page.goto(url);
  return { page, fake: new FakeBackend(page), errors };
}

export function distReady(): boolean {
  return fs.existsSync(path.join(DIST_DIR, "index.html"));
}
