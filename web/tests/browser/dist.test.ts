// The built distribution folder: exactly the files the launcher embeds, in the shapes it
// expects.
import fs from "node:fs";
import path from "node:path";
import { describe, expect, it } from "vitest";
import { readPngHeader } from "../../scripts/assets/png.mjs";
import { DEFERRED_LAYERS, DIST_DIR, NON_ENGLISH_LANGUAGES } from "./helpers";

function listFiles(dir: string, base = ""): string[] {
  return fs.readdirSync(path.join(dir, base), { withFileTypes: true }).flatMap((e) => {
    const rel = base ? `${base}/${e.name}` : e.name;
    return e.isDirectory() ? listFiles(dir, rel) : ["/" + rel];
  });
}

describe("dist/", () => {
  const files = listFiles(DIST_DIR).sort();
  const html = fs.readFileSync(path.join(DIST_DIR, "index.html"), "utf8");

  // The page's own script (with the main view), and the scripts it loads when needed: the toast
  // view, each layer the first frame never shows, each language but English, and what several of
  // them share.
  const entry = files.filter((f) => /^\/assets\/index-[A-Za-z0-9_-]{8}\.js$/.test(f));
  const LOADED_LATER = ["ToastView", ...DEFERRED_LAYERS, ...NON_ENGLISH_LANGUAGES];
  const later = (name: string) =>
    files.filter((f) => new RegExp(`^/assets/${name}-[A-Za-z0-9_-]{8}\\.js$`).test(f));

  it("holds the page, its scripts, one style sheet and the seventeen fonts and pictures", () => {
    const css = files.filter((f) => /^\/assets\/index-[A-Za-z0-9_-]{8}\.css$/.test(f));
    expect(entry).toHaveLength(1);
    expect(css).toHaveLength(1);
    for (const name of LOADED_LATER) expect(later(name), name).toHaveLength(1);
    expect(files).toEqual(
      [
        "/index.html",
        entry[0],
        css[0],
        ...LOADED_LATER.flatMap(later),
        ...later("shared"),
        "/fonts/NotoSans-Light.ttf",
        "/fonts/NotoSans-Regular.ttf",
        "/fonts/NotoSans-Bold.ttf",
        "/fonts/NotoSans-Light-Latin.ttf",
        "/fonts/NotoSans-Regular-Latin.ttf",
        "/fonts/NotoSans-Bold-Latin.ttf",
        "/fonts/SuezOne-Regular.ttf",
        "/fonts/SuezOne-LatinExt.ttf",
        "/fonts/SuezOne-Hebrew.ttf",
        "/brand/wordmark.png",
        "/brand/Vantorel-Crystal.png",
        ...[1, 2, 3, 4].flatMap((n) => [`/brand/hero-${n}-1280.png`, `/brand/hero-${n}-2560.png`]),
      ].sort(),
    );
  });

  it("keeps the other languages, the toast view and the closed layers out of the page's own script", () => {
    const code = fs.readFileSync(path.join(DIST_DIR, entry[0]), "utf8");
    // English, the fallback, and the main view (with the settings drawer's frame) are in it; a
    // text of each other language, of the toast view and of each closed layer is not.
    expect(code).toContain('"Launcher v{{version}}"');
    expect(code).toContain("settings-backdrop");
    expect(code).not.toContain("Лаунчер v{{version}}");
    expect(code).not.toContain("Nach Updates suchen");
    expect(code).not.toContain("toast-stack");
    expect(code).not.toContain("ADD_FORBID_CONTENTS");
    expect(code).not.toContain("chat-backdrop");
  });

  it("has the page element by element, naming the script and the style sheet exactly", () => {
    const js = entry[0];
    const css = files.find((f) => f.endsWith(".css"))!;
    const compact = html.replace(/\s+/g, " ");
    expect(
      compact.startsWith('<!doctype html> <html lang="en"> <head> <meta charset="UTF-8" />'),
    ).toBe(true);
    const order = [
      '<meta name="viewport" content="width=device-width, initial-scale=1.0" />',
      "<title>Vantorel Launcher</title>",
      // The first frame's faces load while the script is parsed.
      ...["SuezOne-Regular", "NotoSans-Regular-Latin", "NotoSans-Bold-Latin"].map(
        (face) =>
          `<link rel="preload" href="/fonts/${face}.ttf" as="font" type="font/ttf" crossorigin />`,
      ),
      "<script>",
      `<script type="module" crossorigin src="${js}"></script>`,
      `<link rel="stylesheet" crossorigin href="${css}">`,
      "</head>",
      '<body> <div id="root"></div> </body>',
    ].map((s) => compact.indexOf(s));
    expect(order.every((i) => i >= 0)).toBe(true);
    expect([...order].sort((a, b) => a - b)).toEqual(order);
    expect(html.match(/<script/g)).toHaveLength(2);
  });

  it.each([
    ["wordmark.png", 416, 289, true],
    ["Vantorel-Crystal.png", 1024, 1024, true],
    ["hero-1-1280.png", 1280, 714, false],
    ["hero-1-2560.png", 2560, 1428, false],
    ["hero-2-1280.png", 1280, 800, false],
    ["hero-2-2560.png", 2560, 1600, false],
    ["hero-3-1280.png", 1280, 800, false],
    ["hero-3-2560.png", 2560, 1600, false],
    ["hero-4-1280.png", 1280, 803, true],
    ["hero-4-2560.png", 2560, 1605, true],
  ])("brand/%s is %dx%d (alpha %s)", (name, width, height, alpha) => {
    const header = readPngHeader(fs.readFileSync(path.join(DIST_DIR, "brand", name)));
    expect(header).toEqual({ width, height, colorType: alpha ? 6 : 2 });
  });

  it.each([
    "NotoSans-Light.ttf",
    "NotoSans-Regular.ttf",
    "NotoSans-Bold.ttf",
    "NotoSans-Light-Latin.ttf",
    "NotoSans-Regular-Latin.ttf",
    "NotoSans-Bold-Latin.ttf",
    "SuezOne-Regular.ttf",
    "SuezOne-LatinExt.ttf",
    "SuezOne-Hebrew.ttf",
  ])("fonts/%s is a TrueType font", (name) => {
    const head = fs.readFileSync(path.join(DIST_DIR, "fonts", name)).subarray(0, 4);
    expect(head.toString("hex")).toBe("00010000");
  });

  it("names the fonts in the style sheet with swap display", () => {
    const css = fs.readFileSync(
      path.join(
        DIST_DIR,
        files.find((f) => f.endsWith(".css"))!,
      ),
      "utf8",
    );
    const fonts = [
      "SuezOne-Regular",
      "SuezOne-LatinExt",
      "SuezOne-Hebrew",
      "NotoSans-Light",
      "NotoSans-Regular",
      "NotoSans-Bold",
      "NotoSans-Light-Latin",
      "NotoSans-Regular-Latin",
      "NotoSans-Bold-Latin",
    ];
    for (const f of fonts) {
      expect(css).toContain(`url(/fonts/${f}.ttf) format("truetype")`);
    }
    // Each face and the display fallback (Noto Sans Bold once more).
    expect(css.match(/font-display:swap/g)).toHaveLength(fonts.length + 1);
  });
});
