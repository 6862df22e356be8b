// The launcher's artwork, drawn from code: dusk landscapes for the hero backgrounds, a faceted
// crystal emblem and the wordmark. Everything is seeded, so the same generator always writes the
// same pixels. Each image is described by a function that fills one row at a time.

function mulberry32(seed) {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}

function hash2(x, y, seed) {
  let h = (Math.imul(x, 374761393) + Math.imul(y, 668265263) + seed) | 0;
  h = Math.imul(h ^ (h >>> 13), 1274126177);
  return (h ^ (h >>> 16)) >>> 0;
}

const hex = (s) => [1, 3, 5].map((i) => parseInt(s.slice(i, i + 2), 16));
const clamp01 = (v) => (v < 0 ? 0 : v > 1 ? 1 : v);
const smooth = (t) => t * t * (3 - 2 * t);

/** Colour at position t of a gradient given as [[t, "#rrggbb"], ...]. */
function gradientAt(stops, t) {
  if (t <= stops[0][0]) return hex(stops[0][1]);
  for (let i = 1; i < stops.length; i++) {
    const [t1, c1] = stops[i];
    if (t <= t1) {
      const [t0, c0] = stops[i - 1];
      const k = smooth((t - t0) / (t1 - t0));
      const a = hex(c0);
      const b = hex(c1);
      return [a[0] + (b[0] - a[0]) * k, a[1] + (b[1] - a[1]) * k, a[2] + (b[2] - a[2]) * k];
    }
  }
  return hex(stops[stops.length - 1][1]);
}

/** One-dimensional fractal value noise over [0, 1), `octaves` layers, seeded. */
function fractalNoise1d(n, octaves, baseCells, rand) {
  const out = new Float32Array(n);
  let amp = 1;
  let total = 0;
  for (let o = 0; o < octaves; o++) {
    const cells = baseCells << o;
    const lattice = new Float32Array(cells + 2);
    for (let i = 0; i < lattice.length; i++) lattice[i] = rand() * 2 - 1;
    for (let x = 0; x < n; x++) {
      const p = (x / n) * cells;
      const i = Math.floor(p);
      const f = smooth(p - i);
      out[x] += amp * (lattice[i] * (1 - f) + lattice[i + 1] * f);
    }
    total += amp;
    amp *= 0.5;
  }
  for (let x = 0; x < n; x++) out[x] /= total;
  return out;
}

/**
 * A ridge line in pixel rows: `base` (fraction of the height) plus `amp` times fractal noise,
 * with optional structures (towers and spires) raised on it.
 */
function ridgeHeights(w, h, ridge, seed) {
  const rand = mulberry32(seed);
  const noise = fractalNoise1d(w, ridge.octaves ?? 6, ridge.cells ?? 3, rand);
  const heights = new Float32Array(w);
  for (let x = 0; x < w; x++) heights[x] = (ridge.base - ridge.amp * noise[x]) * h;
  for (const s of ridge.structures ?? []) {
    const cx = s.x * w;
    const half = (s.width * w) / 2;
    const top = s.top * h;
    const spire = (s.spire ?? 0) * h;
    for (let x = Math.max(0, Math.floor(cx - half)); x < Math.min(w, Math.ceil(cx + half)); x++) {
      const u = Math.abs(x - cx) / half; // 0 at the centre, 1 at the walls
      let y = top;
      if (spire > 0) y = top - spire * (1 - u); // pointed roof
      if (s.crenels && u < 0.95 && Math.floor((x - cx + half) / (half / 3)) % 2 === 1)
        y += 0.006 * h;
      heights[x] = Math.min(heights[x], y);
    }
  }
  return heights;
}

const STAR_GRID = 1112;

/**
 * A landscape at dusk: sky gradient, optional aurora, a glowing moon, stars, ridge layers with
 * rim light and mist, vignette and a fine dither against banding. With `alpha`, the sky is left
 * transparent apart from the glow around the moon, so the image can sit over other art.
 */
export function landscape(spec) {
  const { width: w, height: h, alpha = false } = spec;
  const channels = alpha ? 4 : 3;
  const seed = spec.seed;
  const layers = spec.ridges.map((r, i) => ({
    heights: ridgeHeights(w, h, r, seed * 31 + i * 7919),
    top: hex(r.top),
    bottom: hex(r.bottom),
    rim: r.rim ?? 0,
    mist: r.mist ?? 0,
  }));
  // Front layer first: the first ridge that covers a pixel decides its colour.
  layers.reverse();
  const moon = spec.moon;
  const moonColor = hex(moon.color);
  const glowColor = hex(moon.glow);
  const mistColor = hex(spec.mist ?? "#8b90ff");
  const aspect = w / h;
  const vx = new Float32Array(w);
  for (let x = 0; x < w; x++) {
    const d = (x / w - 0.5) * 2;
    vx[x] = 1 - (spec.vignette ?? 0.3) * d * d;
  }
  const aurora = spec.aurora
    ? {
        center: fractalNoise1d(w, 4, 2, mulberry32(seed + 99)),
        curtain: fractalNoise1d(w, 5, 24, mulberry32(seed + 101)),
        colorA: hex(spec.aurora.colorA),
        colorB: hex(spec.aurora.colorB),
        y: spec.aurora.y,
        spread: spec.aurora.spread,
        strength: spec.aurora.strength,
      }
    : null;
  const starLimit = Math.floor((spec.stars ?? 0) * 4294967296);
  // Stars sit on a grid of STAR_GRID cells across the width whatever the picture's size, so
  // every size of a picture has the same stars in the same places (two pixels a cell at the
  // width the pictures were first drawn at, 2224).
  const starCell = STAR_GRID / w;
  const rimPx = Math.max(2, h * 0.0025);

  function fillRow(y, row) {
    const fy = y / h;
    const [sr, sg, sb] = gradientAt(spec.sky, fy);
    const vy = 1 - (spec.vignette ?? 0.3) * 0.6 * ((fy - 0.45) * 2) ** 2;
    const dyMoon = fy - moon.y;
    let o = 0;
    for (let x = 0; x < w; x++) {
      let r = 0;
      let g = 0;
      let b = 0;
      let a = 255;
      let covered = 0;
      for (let l = 0; l < layers.length; l++) {
        const layer = layers[l];
        const depth = y - layer.heights[x];
        if (depth <= -0.5) continue;
        const cover = depth >= 0.5 ? 1 : depth + 0.5;
        const t = clamp01(depth / (h * 0.35));
        let lr = layer.top[0] + (layer.bottom[0] - layer.top[0]) * t;
        let lg = layer.top[1] + (layer.bottom[1] - layer.top[1]) * t;
        let lb = layer.top[2] + (layer.bottom[2] - layer.top[2]) * t;
        if (layer.rim > 0 && depth < rimPx * 3) {
          const k = layer.rim * (1 - depth / (rimPx * 3));
          lr += (glowColor[0] - lr) * k;
          lg += (glowColor[1] - lg) * k;
          lb += (glowColor[2] - lb) * k;
        }
        if (layer.mist > 0) {
          const k = layer.mist / (1 + depth / (h * 0.04));
          lr += (mistColor[0] - lr) * k;
          lg += (mistColor[1] - lg) * k;
          lb += (mistColor[2] - lb) * k;
        }
        r = lr;
        g = lg;
        b = lb;
        covered = cover;
        break;
      }
      if (covered < 1) {
        // Sky (or the sky's share of an anti-aliased ridge edge).
        const dx = (x / w - moon.x) * aspect;
        const d2 = (dx * dx + dyMoon * dyMoon) / (moon.r * moon.r);
        let kr = sr;
        let kg = sg;
        let kb = sb;
        const glow = moon.strength / (1 + d2 * 0.35);
        kr += glowColor[0] * glow;
        kg += glowColor[1] * glow;
        kb += glowColor[2] * glow;
        let skyAlpha = alpha ? clamp01(glow * 1.6) : 1;
        if (d2 < 1.08) {
          const disc = d2 < 1 ? 1 : (1.08 - d2) / 0.08;
          const shade = 0.85 + 0.15 * (1 - d2);
          kr += (moonColor[0] * shade - kr) * disc;
          kg += (moonColor[1] * shade - kg) * disc;
          kb += (moonColor[2] * shade - kb) * disc;
          skyAlpha = Math.max(skyAlpha, disc);
        }
        if (aurora) {
          const c = aurora.y + aurora.spread * aurora.center[x];
          const t = (fy - c) / aurora.spread;
          const band = 1 / (1 + t * t * 6);
          const curtain = 0.55 + 0.45 * aurora.curtain[x];
          const k = aurora.strength * band * band * curtain * (t > 0 ? 1 / (1 + t * 3) : 1);
          const mix = clamp01(0.5 + t);
          kr += (aurora.colorA[0] + (aurora.colorB[0] - aurora.colorA[0]) * mix) * k;
          kg += (aurora.colorA[1] + (aurora.colorB[1] - aurora.colorA[1]) * mix) * k;
          kb += (aurora.colorA[2] + (aurora.colorB[2] - aurora.colorA[2]) * mix) * k;
          if (alpha) skyAlpha = Math.max(skyAlpha, clamp01(k * 2));
        }
        if (starLimit > 0 && fy < 0.6) {
          const s = hash2(Math.floor(x * starCell), Math.floor(y * starCell), seed);
          if (s < starLimit * (1 - fy / 0.6)) {
            const tw = 120 + (s & 127);
            kr += tw;
            kg += tw;
            kb += tw * 1.05;
            if (alpha) skyAlpha = Math.max(skyAlpha, 0.8);
          }
        }
        if (covered > 0) {
          r = r * covered + kr * (1 - covered);
          g = g * covered + kg * (1 - covered);
          b = b * covered + kb * (1 - covered);
          a = Math.round(255 * (covered + (1 - covered) * skyAlpha));
        } else {
          r = kr;
          g = kg;
          b = kb;
          a = Math.round(255 * skyAlpha);
        }
      }
      const v = vx[x] * vy;
      const n = ((hash2(x, y, seed + 7) & 255) / 255 - 0.5) * 2.2;
      row[o++] = r * v + n;
      row[o++] = g * v + n;
      row[o++] = b * v + n;
      if (alpha) row[o++] = a;
    }
  }
  return { width: w, height: h, channels, fillRow };
}

/** Convex polygon facets with a soft outer glow, used for the crystal emblem. */
function crystalFacets(cx, cy, size) {
  // Outline of a tall hexagonal crystal seen slightly from the side, split into facets.
  const P = (x, y) => [cx + x * size, cy + y * size];
  const top = P(0, -1);
  const bottom = P(0, 1);
  const ul = P(-0.42, -0.38);
  const ur = P(0.42, -0.38);
  const uc = P(0.06, -0.3);
  const ll = P(-0.42, 0.38);
  const lr = P(0.42, 0.38);
  const lc = P(0.06, 0.46);
  return [
    { pts: [top, uc, ul], color: hex("#d9c8ff") },
    { pts: [top, ur, uc], color: hex("#9559d8") },
    { pts: [ul, uc, lc, ll], color: hex("#b48cf0") },
    { pts: [uc, ur, lr, lc], color: hex("#6a3aa8") },
    { pts: [ll, lc, bottom], color: hex("#844acb") },
    { pts: [lc, lr, bottom], color: hex("#3f2670") },
  ].map((f) => ({ ...f, edges: edgesOf(f.pts) }));
}

function edgesOf(pts) {
  // Inward-facing unit normals; a point is inside when every edge distance is positive.
  let area = 0;
  for (let i = 0; i < pts.length; i++) {
    const [x0, y0] = pts[i];
    const [x1, y1] = pts[(i + 1) % pts.length];
    area += x0 * y1 - x1 * y0;
  }
  const sign = area > 0 ? 1 : -1;
  return pts.map(([x0, y0], i) => {
    const [x1, y1] = pts[(i + 1) % pts.length];
    const len = Math.hypot(x1 - x0, y1 - y0);
    const nx = (-(y1 - y0) / len) * sign;
    const ny = ((x1 - x0) / len) * sign;
    return [nx, ny, -(nx * x0 + ny * y0)];
  });
}

/** Coverage (0..1) of pixel centre (x, y) by a convex facet, with one pixel of anti-aliasing. */
function facetCoverage(edges, x, y) {
  let m = Infinity;
  for (let i = 0; i < edges.length; i++) {
    const e = edges[i];
    const d = e[0] * x + e[1] * y + e[2];
    if (d < m) m = d;
    if (m < -0.5) return 0;
  }
  return m >= 0.5 ? 1 : m + 0.5;
}

/**
 * Paints a crystal into an RGBA row: facets over a violet glow. Returns [r, g, b, a] in the
 * 0..255 range, not yet clamped.
 */
function crystalPixel(facets, glow, x, y, out) {
  let r = 0;
  let g = 0;
  let b = 0;
  let a = 0;
  for (let i = 0; i < facets.length; i++) {
    const f = facets[i];
    const c = facetCoverage(f.edges, x, y);
    if (c <= 0) continue;
    // Gentle vertical sheen inside each facet.
    const sheen = 1 + 0.18 * Math.sin((x + y) * glow.sheen);
    r = r * (1 - c) + f.color[0] * sheen * c;
    g = g * (1 - c) + f.color[1] * sheen * c;
    b = b * (1 - c) + f.color[2] * sheen * c;
    a = a + (1 - a) * c;
  }
  const dx = (x - glow.cx) / glow.rx;
  const dy = (y - glow.cy) / glow.ry;
  const gk = glow.strength / (1 + (dx * dx + dy * dy) * 3);
  const ga = clamp01(gk - 0.08);
  // Glow behind the facets.
  const outA = a + ga * (1 - a);
  if (outA > 0) {
    r = (r * a + glow.color[0] * ga * (1 - a)) / outA;
    g = (g * a + glow.color[1] * ga * (1 - a)) / outA;
    b = (b * a + glow.color[2] * ga * (1 - a)) / outA;
  }
  out[0] = r;
  out[1] = g;
  out[2] = b;
  out[3] = outA * 255;
}

/** The crystal emblem: a faceted crystal in a violet halo, on transparency. */
export function crystal(size) {
  const facets = crystalFacets(size / 2, size / 2, size * 0.4);
  const glow = {
    cx: size / 2,
    cy: size / 2,
    rx: size * 0.3,
    ry: size * 0.42,
    strength: 0.75,
    color: hex("#a66bff"),
    sheen: 12 / size,
  };
  const px = [0, 0, 0, 0];
  function fillRow(y, row) {
    let o = 0;
    for (let x = 0; x < size; x++) {
      crystalPixel(facets, glow, x + 0.5, y + 0.5, px);
      row[o++] = px[0];
      row[o++] = px[1];
      row[o++] = px[2];
      row[o++] = px[3];
    }
  }
  return { width: size, height: size, channels: 4, fillRow };
}

// Stroke glyphs of the wordmark, in a box 1 wide and 1 high (y down).
function ellipse(cx, cy, rx, ry, n) {
  const pts = [];
  for (let i = 0; i <= n; i++) {
    const t = (i / n) * Math.PI * 2;
    pts.push([cx + rx * Math.cos(t), cy + ry * Math.sin(t)]);
  }
  return pts;
}
const GLYPHS = {
  V: [
    [
      [0, 0],
      [0.5, 1],
      [1, 0],
    ],
  ],
  A: [
    [
      [0, 1],
      [0.5, 0],
      [1, 1],
    ],
    [
      [0.24, 0.64],
      [0.76, 0.64],
    ],
  ],
  N: [
    [
      [0, 1],
      [0, 0],
      [1, 1],
      [1, 0],
    ],
  ],
  T: [
    [
      [0, 0],
      [1, 0],
    ],
    [
      [0.5, 0],
      [0.5, 1],
    ],
  ],
  O: [ellipse(0.5, 0.5, 0.5, 0.5, 28)],
  R: [
    [
      [0, 1],
      [0, 0],
      [0.62, 0],
      [0.86, 0.08],
      [0.95, 0.25],
      [0.86, 0.42],
      [0.62, 0.5],
      [0, 0.5],
    ],
    [
      [0.5, 0.5],
      [1, 1],
    ],
  ],
  E: [
    [
      [0.95, 0],
      [0, 0],
      [0, 1],
      [0.95, 1],
    ],
    [
      [0, 0.5],
      [0.75, 0.5],
    ],
  ],
  L: [
    [
      [0, 0],
      [0, 1],
      [0.9, 1],
    ],
  ],
};

function segmentsOf(text, x0, y0, glyphW, glyphH, gap) {
  const segs = [];
  let x = x0;
  for (const ch of text) {
    const w = ch === "O" ? glyphW * 1.08 : glyphW;
    for (const line of GLYPHS[ch]) {
      for (let i = 0; i + 1 < line.length; i++) {
        segs.push([
          x + line[i][0] * w,
          y0 + line[i][1] * glyphH,
          x + line[i + 1][0] * w,
          y0 + line[i + 1][1] * glyphH,
        ]);
      }
    }
    x += w + gap;
  }
  return { segs, width: x - gap - x0 };
}

function distanceToSegments(segs, px, py) {
  let best = Infinity;
  for (let i = 0; i < segs.length; i++) {
    const [ax, ay, bx, by] = segs[i];
    const vx = bx - ax;
    const vy = by - ay;
    const t = clamp01(((px - ax) * vx + (py - ay) * vy) / (vx * vx + vy * vy));
    const dx = px - ax - vx * t;
    const dy = py - ay - vy * t;
    const d = dx * dx + dy * dy;
    if (d < best) best = d;
  }
  return Math.sqrt(best);
}

/** The wordmark: the crystal above the name "VANTOREL" in engraved strokes, on transparency. */
export function wordmark(width, height) {
  const cr = height * 0.23;
  const facets = crystalFacets(width / 2, height * 0.3, cr);
  const glow = {
    cx: width / 2,
    cy: height * 0.3,
    rx: cr * 0.8,
    ry: cr * 1.05,
    strength: 0.6,
    color: hex("#a66bff"),
    sheen: 0.05,
  };
  const glyphH = height * 0.15;
  const glyphW = glyphH * 0.74;
  const gap = glyphH * 0.26;
  const probe = segmentsOf("VANTOREL", 0, 0, glyphW, glyphH, gap);
  const x0 = (width - probe.width) / 2;
  const y0 = height * 0.66;
  const { segs } = segmentsOf("VANTOREL", x0, y0, glyphW, glyphH, gap);
  const stroke = glyphH * 0.075;
  const outline = stroke + glyphH * 0.07;
  const top = hex("#f9fefd");
  const bottom = hex("#c6b3e3");
  const edge = hex("#1a1530");
  const px = [0, 0, 0, 0];
  function fillRow(y, row) {
    let o = 0;
    const inText = y > y0 - outline * 2 && y < y0 + glyphH + outline * 2;
    for (let x = 0; x < width; x++) {
      crystalPixel(facets, glow, x + 0.5, y + 0.5, px);
      let [r, g, b, a] = px;
      a /= 255;
      if (inText) {
        const d = distanceToSegments(segs, x + 0.5, y + 0.5);
        const fill = clamp01(stroke - d + 0.5);
        const ring = clamp01(outline - d + 0.5);
        if (ring > 0) {
          const t = clamp01((y - y0) / glyphH);
          const fr = top[0] + (bottom[0] - top[0]) * t;
          const fg = top[1] + (bottom[1] - top[1]) * t;
          const fb = top[2] + (bottom[2] - top[2]) * t;
          const cr2 = edge[0] + (fr - edge[0]) * (ring > 0 ? fill / ring : 0);
          const cg2 = edge[1] + (fg - edge[1]) * (ring > 0 ? fill / ring : 0);
          const cb2 = edge[2] + (fb - edge[2]) * (ring > 0 ? fill / ring : 0);
          const na = ring + a * (1 - ring);
          r = (cr2 * ring + r * a * (1 - ring)) / na;
          g = (cg2 * ring + g * a * (1 - ring)) / na;
          b = (cb2 * ring + b * a * (1 - ring)) / na;
          a = na;
        }
      }
      row[o++] = r;
      row[o++] = g;
      row[o++] = b;
      row[o++] = a * 255;
    }
  }
  return { width, height, channels: 4, fillRow };
}

/**
 * The four hero pictures, each with the aspect of the artwork it stands for (width / height)
 * and its landscape apart from the size. Every picture is drawn at each of HERO_WIDTHS with the
 * same framing, and the card loads the smallest that covers it (views/main/hero/background.ts).
 */
const HEROES = {
  1: {
    aspect: 2224 / 1241,
    spec: {
      seed: 11,
      sky: [
        [0, "#0d0a1f"],
        [0.42, "#2e2551"],
        [0.6, "#6a3aa8"],
        [0.7, "#c0609f"],
      ],
      moon: { x: 0.72, y: 0.26, r: 0.055, color: "#f3ecff", glow: "#a66bff", strength: 0.22 },
      stars: 0.0012,
      ridges: [
        { base: 0.6, amp: 0.12, top: "#5a4588", bottom: "#3f2e66", mist: 0.35, rim: 0.2 },
        { base: 0.68, amp: 0.1, top: "#3f2e66", bottom: "#2a1f4b", mist: 0.25, rim: 0.3 },
        { base: 0.78, amp: 0.08, top: "#2a1f4b", bottom: "#1a1530", mist: 0.15, rim: 0.35 },
        { base: 0.9, amp: 0.06, top: "#150f27", bottom: "#0b0817", rim: 0.25 },
      ],
    },
  },
  2: {
    aspect: 2224 / 1390,
    spec: {
      seed: 23,
      sky: [
        [0, "#060b1a"],
        [0.35, "#1a1530"],
        [0.62, "#2a1f4b"],
        [0.75, "#4a357a"],
      ],
      aurora: { y: 0.24, spread: 0.09, strength: 0.55, colorA: "#5fe3c0", colorB: "#8b90ff" },
      moon: { x: 0.18, y: 0.2, r: 0.03, color: "#e6f8ff", glow: "#8b90ff", strength: 0.12 },
      stars: 0.0016,
      mist: "#9fb4ff",
      ridges: [
        {
          base: 0.62,
          amp: 0.16,
          cells: 4,
          top: "#4a357a",
          bottom: "#2e2551",
          mist: 0.4,
          rim: 0.15,
        },
        { base: 0.72, amp: 0.1, top: "#2e2551", bottom: "#1a1530", mist: 0.3, rim: 0.25 },
        { base: 0.86, amp: 0.07, top: "#120e22", bottom: "#07050f", rim: 0.3 },
      ],
    },
  },
  3: {
    aspect: 2224 / 1390,
    spec: {
      seed: 37,
      sky: [
        [0, "#120816"],
        [0.4, "#3b1530"],
        [0.62, "#8a2f55"],
        [0.72, "#ff8a5c"],
      ],
      moon: { x: 0.32, y: 0.58, r: 0.08, color: "#ffd2a8", glow: "#ff6bda", strength: 0.3 },
      stars: 0.0008,
      mist: "#ff9ec8",
      vignette: 0.38,
      ridges: [
        { base: 0.64, amp: 0.09, top: "#6b2a5c", bottom: "#4a1f45", mist: 0.35, rim: 0.2 },
        {
          base: 0.74,
          amp: 0.07,
          top: "#3a173a",
          bottom: "#24102a",
          mist: 0.2,
          rim: 0.35,
          structures: [
            { x: 0.64, width: 0.05, top: 0.5, spire: 0.07 },
            { x: 0.7, width: 0.09, top: 0.58, crenels: true },
            { x: 0.755, width: 0.035, top: 0.47, spire: 0.09 },
            { x: 0.8, width: 0.07, top: 0.6, crenels: true },
            { x: 0.84, width: 0.03, top: 0.53, spire: 0.06 },
          ],
        },
        { base: 0.88, amp: 0.06, top: "#150a18", bottom: "#08040a", rim: 0.2 },
      ],
    },
  },
  4: {
    aspect: 2048 / 1284,
    spec: {
      seed: 53,
      alpha: true,
      sky: [
        [0, "#1a1530"],
        [1, "#2e2551"],
      ],
      moon: { x: 0.5, y: 0.62, r: 0.05, color: "#d9c8ff", glow: "#a66bff", strength: 0.35 },
      ridges: [
        {
          base: 0.74,
          amp: 0.1,
          top: "#3f2e66",
          bottom: "#231e41",
          mist: 0.3,
          rim: 0.4,
          structures: [
            { x: 0.47, width: 0.02, top: 0.6, spire: 0.12 },
            { x: 0.5, width: 0.03, top: 0.56, spire: 0.18 },
            { x: 0.535, width: 0.02, top: 0.62, spire: 0.1 },
          ],
        },
        { base: 0.9, amp: 0.07, top: "#1a1530", bottom: "#0b0817", rim: 0.3 },
      ],
    },
  },
};

/** The widths each hero picture is drawn at, by the name suffix they are served under. */
export const HERO_WIDTHS = [1280, 2560];

/** The file name of hero picture `n` at `width`: hero-3-1280.png. */
export const heroFile = (n, width) => `hero-${n}-${width}.png`;

function heroImages() {
  const out = {};
  for (const [n, hero] of Object.entries(HEROES)) {
    for (const width of HERO_WIDTHS) {
      const height = Math.round(width / hero.aspect);
      out[heroFile(n, width)] = {
        width,
        height,
        draw: () => landscape({ ...hero.spec, width, height }),
      };
    }
  }
  return out;
}

/**
 * The images of the launcher with their sizes, by file name under /brand. The hero pictures are
 * drawn for the card they cover (about 1080 CSS pixels wide in the default window, about 1870
 * maximised on a 1920-pixel screen), each at two widths: the smaller decodes to about 4 MB, the
 * larger (for large or high-density screens) to about 16 MB.
 */
export const IMAGES = {
  "wordmark.png": { width: 416, height: 289, draw: () => wordmark(416, 289) },
  "Vantorel-Crystal.png": { width: 1024, height: 1024, draw: () => crystal(1024) },
  ...heroImages(),
};
