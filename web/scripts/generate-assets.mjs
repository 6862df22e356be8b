#!/usr/bin/env node
// Produces the files that the page serves next to its bundle: the nine fonts and the ten brand
// images (the four hero pictures at two widths each), into .generated/public (Vite's public
// folder). No art or font is kept in the repository: Noto Sans comes from Debian's font
// packages (each face whole, and its Latin subset cut with fonttools' pyftsubset), Suez One's
// subsets from @fontsource/suez-one (WOFF2, turned into TrueType with woff2_decompress), and the
// images are drawn by assets/art.mjs. The output is cached under a
// key made of the generator's own sources and the font inputs, so a rebuild with nothing
// changed costs a hash.
import { createHash } from "node:crypto";
import { execFileSync } from "node:child_process";
import fs from "node:fs";
import os from "node:os";
import path from "node:path";
import { fileURLToPath } from "node:url";
import { Worker, isMainThread, parentPort, workerData } from "node:worker_threads";

const here = path.dirname(fileURLToPath(import.meta.url));
const webDir = path.resolve(here, "..");
const outDir = path.join(webDir, ".generated", "public");
const stampPath = path.join(webDir, ".generated", "stamp.json");

const NOTO_DIR = process.env.VANTOREL_NOTO_DIR ?? "/usr/share/fonts/truetype/noto";
const NOTO = ["NotoSans-Light.ttf", "NotoSans-Regular.ttf", "NotoSans-Bold.ttf"];
// Each Noto Sans face also as its Latin subset (about 64 KB instead of 500): a page in a
// language written in Latin letters loads only these, and the whole face (Greek, Cyrillic,
// Vietnamese) only for text that needs it. The range is the one the style sheet gives the
// subset's @font-face.
const NOTO_LATIN_RANGE =
  "U+0000-00FF,U+0131,U+0152-0153,U+02BB-02BC,U+02C6,U+02DA,U+02DC,U+0304,U+0308,U+0329," +
  "U+2000-206F,U+20AC,U+2122,U+2191,U+2193,U+2212,U+2215,U+FEFF,U+FFFD";
const latinOf = (ttf) => ttf.replace(/\.ttf$/, "-Latin.ttf");
// The display face's subsets that its package has, each served as a file of its own: the
// style sheet names each with its unicode-range.
const SUEZ = [
  ["latin", "SuezOne-Regular.ttf"],
  ["latin-ext", "SuezOne-LatinExt.ttf"],
  ["hebrew", "SuezOne-Hebrew.ttf"],
].map(([subset, ttf]) => ({
  ttf,
  woff2: path.join(
    webDir,
    `node_modules/@fontsource/suez-one/files/suez-one-${subset}-400-normal.woff2`,
  ),
}));

async function renderImage(name) {
  const { IMAGES } = await import("./assets/art.mjs");
  const { encodePng } = await import("./assets/png.mjs");
  const image = IMAGES[name].draw();
  const png = encodePng(image.width, image.height, image.channels, image.fillRow);
  const target = path.join(outDir, "brand", name);
  fs.writeFileSync(target + ".tmp", png);
  fs.renameSync(target + ".tmp", target);
  return png.length;
}

if (!isMainThread) {
  renderImage(workerData.name).then(
    (bytes) => parentPort.postMessage({ ok: bytes }),
    (err) => parentPort.postMessage({ err: String(err?.stack ?? err) }),
  );
} else {
  await main();
}

function fail(message) {
  console.error(`generate-assets: ${message}`);
  process.exit(1);
}

function cacheKey(imageNames) {
  const h = createHash("sha256");
  for (const f of ["generate-assets.mjs", "assets/art.mjs", "assets/png.mjs"]) {
    h.update(f);
    h.update(fs.readFileSync(path.join(here, f)));
  }
  h.update(process.versions.zlib ?? "");
  for (const f of NOTO) h.update(fs.readFileSync(path.join(NOTO_DIR, f)));
  for (const f of SUEZ) h.update(fs.readFileSync(f.woff2));
  h.update(imageNames.join(","));
  return h.digest("hex");
}

function expectedFiles(imageNames) {
  return [
    ...NOTO.map((f) => path.join("fonts", f)),
    ...NOTO.map((f) => path.join("fonts", latinOf(f))),
    ...SUEZ.map((f) => path.join("fonts", f.ttf)),
    ...imageNames.map((f) => path.join("brand", f)),
  ];
}

function copyFonts() {
  fs.mkdirSync(path.join(outDir, "fonts"), { recursive: true });
  for (const f of NOTO) {
    fs.copyFileSync(path.join(NOTO_DIR, f), path.join(outDir, "fonts", f));
    execFileSync(
      "pyftsubset",
      [
        path.join(NOTO_DIR, f),
        `--unicodes=${NOTO_LATIN_RANGE}`,
        "--layout-features=*",
        `--output-file=${path.join(outDir, "fonts", latinOf(f))}`,
      ],
      { stdio: ["ignore", "ignore", "inherit"] },
    );
  }
  // woff2_decompress writes "<name>.ttf" beside its input, so work on a private copy.
  const tmp = fs.mkdtempSync(path.join(os.tmpdir(), "vantorel-suez-"));
  try {
    for (const f of SUEZ) {
      const stem = f.ttf.replace(/\.ttf$/, "");
      const input = path.join(tmp, `${stem}.woff2`);
      fs.copyFileSync(f.woff2, input);
      execFileSync("woff2_decompress", [input], { stdio: ["ignore", "ignore", "inherit"] });
      fs.copyFileSync(path.join(tmp, f.ttf), path.join(outDir, "fonts", f.ttf));
    }
  } finally {
    fs.rmSync(tmp, { recursive: true, force: true });
  }
}

function runWorker(name) {
  return new Promise((resolve, reject) => {
    const worker = new Worker(fileURLToPath(import.meta.url), { workerData: { name } });
    worker.once("message", (m) => (m.err ? reject(new Error(`${name}: ${m.err}`)) : resolve(m.ok)));
    worker.once("error", reject);
    worker.once("exit", (code) => {
      if (code !== 0) reject(new Error(`${name}: worker exited with code ${code}`));
    });
  });
}

async function main() {
  for (const f of NOTO) {
    if (!fs.existsSync(path.join(NOTO_DIR, f))) {
      fail(
        `${path.join(NOTO_DIR, f)} is missing (Debian packages fonts-noto-core, fonts-noto-extra)`,
      );
    }
  }
  for (const f of SUEZ) {
    if (!fs.existsSync(f.woff2)) fail(`${f.woff2} is missing (run npm ci in web/)`);
  }
  try {
    execFileSync("pyftsubset", ["--help"], { stdio: "ignore" });
  } catch {
    fail("pyftsubset is missing (Debian package fonttools)");
  }

  const { IMAGES } = await import("./assets/art.mjs");
  const imageNames = Object.keys(IMAGES);
  const key = cacheKey(imageNames);
  const files = expectedFiles(imageNames);
  let stamp = null;
  try {
    stamp = JSON.parse(fs.readFileSync(stampPath, "utf8"));
  } catch {
    stamp = null;
  }
  if (stamp?.key === key && files.every((f) => fs.existsSync(path.join(outDir, f)))) {
    console.log("generate-assets: up to date");
    return;
  }

  const started = Date.now();
  fs.rmSync(outDir, { recursive: true, force: true });
  fs.mkdirSync(path.join(outDir, "brand"), { recursive: true });
  copyFonts();

  // Largest first, so the long jobs start early; at most one worker per core.
  const pixels = (name) => IMAGES[name].width * IMAGES[name].height;
  const order = [...imageNames].sort((a, b) => pixels(b) - pixels(a));
  const limit = Math.max(
    1,
    Math.min(order.length, os.availableParallelism?.() ?? os.cpus().length),
  );
  let next = 0;
  const results = {};
  async function lane() {
    while (next < order.length) {
      const name = order[next++];
      results[name] = await runWorker(name);
    }
  }
  try {
    await Promise.all(Array.from({ length: limit }, lane));
  } catch (err) {
    fail(String(err?.message ?? err));
  }
  fs.writeFileSync(stampPath, JSON.stringify({ key }) + "\n");
  const total = Object.values(results).reduce((a, b) => a + b, 0);
  console.log(
    `generate-assets: ${imageNames.length} images (${(total / 1e6).toFixed(1)} MB) and ${
      NOTO.length + SUEZ.length
    } fonts in ${Date.now() - started} ms`,
  );
}
