import { describe, expect, it } from "vitest";
import type { UpdateProgress } from "../../../bridge";
import { downloadPercent, formatBytes, progressBarPercent, progressText } from "./progress";

const GIB = 1_073_741_824;

describe("formatBytes", () => {
  it.each([
    [0, "0 B"],
    [1023, "1023 B"],
    [1024, "1.0 KB"],
    [1536, "1.5 KB"],
    [2048, "2.0 KB"],
    [1_048_575, "1024.0 KB"],
    [1_048_576, "1.0 MB"],
    [157_286_400, "150.0 MB"],
    [GIB - 1, "1024.0 MB"],
    [GIB, "1.00 GB"],
    // Past 2^31 and 2^32: nothing may wrap round.
    [2_147_483_648, "2.00 GB"],
    [3_221_225_472, "3.00 GB"],
    [4_294_967_296 + 512 * 1_048_576, "4.50 GB"],
    [5 * 1024 * GIB, "5120.00 GB"],
    [2 ** 53, "8388608.00 GB"],
  ])("%d bytes read %s", (n, text) => {
    expect(formatBytes(n)).toBe(text);
  });
});

describe("downloadPercent", () => {
  it.each([
    [0, 2048, 0],
    [512, 2048, 25],
    [1, 200, 1], // 0.5 goes up
    [29, 200, 15], // 14.5 exactly, not 14.4999…
    [1, 201, 0],
    [2048, 2048, 100],
    [4096, 2048, 100], // more than announced stays at 100
    [3_221_225_472, 6_442_450_944, 50],
    [4_294_967_295, 4_294_967_296, 100],
    [2 ** 40, 2 ** 42, 25],
  ])("%d of %d is %d%%", (done, total, pct) => {
    expect(downloadPercent(done, total)).toBe(pct);
  });
});

const progress = (
  bytes_downloaded: number,
  total_bytes: number,
  phase: UpdateProgress["phase"],
) => ({
  bytes_downloaded,
  total_bytes,
  phase,
});

describe("progressBarPercent", () => {
  it.each<[string, UpdateProgress | null, number]>([
    ["no progress yet", null, 0],
    ["a quarter", progress(512, 2048, "download"), 25],
    ["unrounded", progress(1, 3, "download"), 100 / 3],
    ["unknown total", progress(3_221_225_472, 0, "download"), 0],
    ["past the total", progress(3000, 2048, "download"), 100],
    ["above 2^32", progress(5_000_000_000, 10_000_000_000, "download"), 50],
    ["verify", progress(0, 0, "verify"), 100],
    ["extract", progress(0, 0, "extract"), 100],
  ])("%s", (_, p, width) => {
    expect(progressBarPercent(p)).toBeCloseTo(width, 10);
  });
});

describe("progressText", () => {
  it.each<[string, UpdateProgress | null, string, Record<string, string> | undefined]>([
    ["no progress yet", null, "hero.action.updating", undefined],
    ["verify", progress(2048, 2048, "verify"), "hero.progress.verifying", undefined],
    ["extract", progress(0, 0, "extract"), "hero.progress.installing", undefined],
    [
      "download with a total",
      progress(512, 2048, "download"),
      "hero.progress.downloading",
      { pct: "25", done: "512 B", total: "2.0 KB" },
    ],
    [
      "download without a total",
      progress(3_221_225_472, 0, "download"),
      "hero.progress.downloading_simple",
      { done: "3.00 GB" },
    ],
  ])("%s", (_, p, key, values) => {
    expect(progressText(p)).toEqual(values ? { key, values } : { key });
  });
});
