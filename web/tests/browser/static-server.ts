// The browser suite's static server for the built front end on 127.0.0.1 and how it starts
// Debian's Chromium.
// Imported by the suite's set-up (outside any test) as well as by the tests.
import { frontendOutDir } from "../../build-tools/frontend-out";
import fs from "node:fs";
import http from "node:http";
import type { AddressInfo } from "node:net";
import path from "node:path";
import { fileURLToPath } from "node:url";

export const WEB_DIR = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");
export const DIST_DIR = frontendOutDir(WEB_DIR);
/** Where the browser tests leave what a person looks at afterwards (screenshots). */
export const TEST_OUTPUT_DIR = path.resolve(DIST_DIR, "../browser-test-output");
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
  close(): Promise<void>;
}

/**
 * Serves folders on 127.0.0.1: `mounts` maps a URL prefix ("/" or "/__harness/") to a folder.
 * The query is not part of the path, as in the launcher's own scheme handler.
 */
export async function startStaticServer(mounts: Record<string, string>): Promise<StaticServer> {
  const prefixes = Object.keys(mounts).sort((a, b) => b.length - a.length);
  const server = http.createServer((req, res) => {
    const url = new URL(req.url ?? "/", "http://127.0.0.1");
    let pathname = decodeURIComponent(url.pathname);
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
    close: () =>
      new Promise<void>((resolve) => {
        server.closeAllConnections();
        server.close(() => resolve());
      }),
  };
}

/** How the suite starts Chromium: no sandbox, GPU, first-run or background traffic. */
export const CHROMIUM_ARGS = [
  "--no-sandbox",
  "--disable-gpu",
  "--disable-quic",
  "--no-first-run",
  "--disable-background-networking",
  "--disable-component-update",
  "--disable-sync",
];
