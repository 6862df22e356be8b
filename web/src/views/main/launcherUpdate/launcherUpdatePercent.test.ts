import { describe, expect, it } from "vitest";
import { launcherUpdatePercent } from "./launcherUpdatePercent";

describe("launcherUpdatePercent", () => {
  it.each([
    [null, null],
    [{ bytes_downloaded: 500, total_bytes: 0 }, null],
    [{ bytes_downloaded: 0, total_bytes: 1000 }, 0],
    [{ bytes_downloaded: 250, total_bytes: 1000 }, 25],
    [{ bytes_downloaded: 1, total_bytes: 3 }, 33],
    [{ bytes_downloaded: 2, total_bytes: 3 }, 67],
    [{ bytes_downloaded: 5, total_bytes: 1000 }, 1],
    [{ bytes_downloaded: 1000, total_bytes: 1000 }, 100],
    [{ bytes_downloaded: 1500, total_bytes: 1000 }, 100],
    [{ bytes_downloaded: 6_000_000_000, total_bytes: 12_000_000_000 }, 50],
  ])("%j -> %s", (progress, pct) => {
    expect(launcherUpdatePercent(progress)).toBe(pct);
  });
});
