import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { build } from "esbuild";

/** Bundles the harness page into a temporary folder; answers the folder. */
export async function buildHarness(): Promise<string> {
  const here = path.dirname(fileURLToPath(import.meta.url));
  const out = fs.mkdtempSync(path.join(os.tmpdir(), "vantorel-harness-"));
  await build({
    entryPoints: [path.join(here, "bridge-harness.ts")],
    bundle: true,
    format: "esm",
    target: "es2022",
    outfile: path.join(out, "harness.js"),
    logLevel: "silent",
  });
  fs.writeFileSync(
    path.join(out, "index.html"),
    '<!doctype html><html lang="en"><head><meta charset="UTF-8" />' +
      '<script type="module" src="/__harness/harness.js"></script></head><body></body></html>',
  );
  return out;
}
