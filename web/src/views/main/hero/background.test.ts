import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { HERO_BACKGROUNDS, dayOfYear, heroBackgroundFor, pictureFor } from "./background";
import { PAN_LARGEST_SCALE, PAN_PERIOD_MS, panPose } from "./pan";

// Each case is a moment (UTC) and the local calendar day it falls on in the zone. The DST cases
// sit in the first or last hour of a local day after a clock change since 1 January, where a
// count of elapsed hours since the year's first midnight would land on the wrong day.
const CASES: [zone: string, instant: string, local: string, day: number][] = [
  ["UTC", "2025-01-01T00:00:00Z", "2025-01-01 00:00", 1],
  ["UTC", "2025-12-31T23:59:59Z", "2025-12-31 23:59", 365],
  ["UTC", "2024-12-31T12:00:00Z", "2024-12-31 12:00", 366],
  ["Europe/Berlin", "2024-12-31T23:30:00Z", "2025-01-01 00:30", 1],
  ["Europe/Berlin", "2025-01-04T10:00:00Z", "2025-01-04 11:00", 4],
  // Summer time began on 30 March 2025: the first hour of the next days.
  ["Europe/Berlin", "2025-03-30T22:30:00Z", "2025-03-31 00:30", 90],
  ["Europe/Berlin", "2025-07-14T22:05:00Z", "2025-07-15 00:05", 196],
  ["Europe/Berlin", "2024-03-31T22:30:00Z", "2024-04-01 00:30", 92],
  // The day of the change itself, before and after 02:00.
  ["Europe/Berlin", "2025-03-30T00:30:00Z", "2025-03-30 01:30", 89],
  ["Europe/Berlin", "2025-03-30T01:30:00Z", "2025-03-30 03:30", 89],
  // Back to winter time on 26 October 2025: the last hour of the day must stay on that day.
  ["Europe/Berlin", "2025-10-26T22:30:00Z", "2025-10-26 23:30", 299],
  ["Europe/Berlin", "2025-12-31T22:59:00Z", "2025-12-31 23:59", 365],
  // Brazil kept summer time over new year until 2019: 1 January 2018 began at UTC-2, and
  // after 18 February the clocks went back to UTC-3.
  ["America/Sao_Paulo", "2018-01-01T02:30:00Z", "2018-01-01 00:30", 1],
  ["America/Sao_Paulo", "2018-02-20T02:30:00Z", "2018-02-19 23:30", 50],
  ["America/Sao_Paulo", "2018-02-20T03:30:00Z", "2018-02-20 00:30", 51],
  // Summer time began on 4 November 2018 at midnight, which did not exist (00:00 → 01:00).
  ["America/Sao_Paulo", "2018-11-04T03:00:00Z", "2018-11-04 01:00", 308],
  ["America/Sao_Paulo", "2018-11-05T02:30:00Z", "2018-11-05 00:30", 309],
  ["America/Sao_Paulo", "2025-06-01T03:30:00Z", "2025-06-01 00:30", 152],
  ["Pacific/Kiritimati", "2024-12-31T10:30:00Z", "2025-01-01 00:30", 1],
  ["Pacific/Pago_Pago", "2025-01-01T10:30:00Z", "2024-12-31 23:30", 366],
];

let savedZone: string | undefined;
beforeEach(() => {
  savedZone = process.env.TZ;
});
afterEach(() => {
  if (savedZone === undefined) delete process.env.TZ;
  else process.env.TZ = savedZone;
});

function localText(d: Date): string {
  const pad = (n: number) => String(n).padStart(2, "0");
  return `${d.getFullYear()}-${pad(d.getMonth() + 1)}-${pad(d.getDate())} ${pad(d.getHours())}:${pad(d.getMinutes())}`;
}

describe("dayOfYear", () => {
  it.each(CASES)("%s %s (%s local) is day %d", (zone, instant, local, day) => {
    process.env.TZ = zone;
    const now = new Date(instant);
    // The zone really applies: the moment shows the expected local clock time.
    expect(localText(now)).toBe(local);
    expect(dayOfYear(now)).toBe(day);
  });

  it("counts every day of a leap year once, at every hour, in a zone with summer time", () => {
    process.env.TZ = "Europe/Berlin";
    const seen: number[] = [];
    for (let day = 1; day <= 366; day++) {
      const counts = new Set<number>();
      for (let hour = 0; hour < 24; hour++) counts.add(dayOfYear(new Date(2024, 0, day, hour, 30)));
      expect([...counts]).toEqual([day]);
      seen.push(day);
    }
    expect(seen).toHaveLength(366);
  });
});

describe("heroBackgroundFor", () => {
  it.each([
    [new Date(2025, 0, 1, 0, 30), 2, "right top"],
    [new Date(2025, 0, 2, 12, 0), 3, "right top"],
    [new Date(2025, 0, 3, 23, 59), 4, "center top"],
    [new Date(2025, 0, 4, 8, 0), 1, "right top"],
    [new Date(2024, 11, 31, 22, 0), 3, "right top"], // day 366
  ])("%s shows picture %d", (now, n, position) => {
    expect(heroBackgroundFor(now)).toEqual({
      pictures: [
        { src: `/brand/hero-${n}-1280.png`, width: 1280 },
        { src: `/brand/hero-${n}-2560.png`, width: 2560 },
      ],
      position,
    });
  });

  it("offers the four pictures in order", () => {
    expect(HERO_BACKGROUNDS.map((b) => b.pictures[0].src)).toEqual([
      "/brand/hero-1-1280.png",
      "/brand/hero-2-1280.png",
      "/brand/hero-3-1280.png",
      "/brand/hero-4-1280.png",
    ]);
  });
});

describe("pictureFor", () => {
  const background = HERO_BACKGROUNDS[2];

  it("uses the drift's largest scale", () => {
    expect(PAN_LARGEST_SCALE).toBeCloseTo(panPose(PAN_PERIOD_MS / 2).scale, 6);
  });

  it.each([
    // The default window (1120 x 900): the card is about 1080 CSS pixels wide.
    [1080, 1, 1280],
    [1163, 1, 1280], // 1163 x 1.1 = 1279.3
    [1164, 1, 2560],
    // Maximised on a 1920-pixel screen.
    [1870, 1, 2560],
    [1080, 2, 2560],
    // Wider than the widest serves: the widest.
    [1870, 2, 2560],
    [0, 1, 1280],
  ])(
    "a card %d CSS pixels wide at %d device pixels each gets the %d-pixel picture",
    (w, dpr, width) => {
      expect(pictureFor(background, w, dpr)).toEqual({
        src: `/brand/hero-3-${width}.png`,
        width,
      });
    },
  );
});
