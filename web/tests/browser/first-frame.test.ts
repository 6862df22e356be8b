// The main page's first frames in Chromium: what the account slot, the hero button and status
// line and the footer show from the very first frame that has content, with answers in time,
// late or failing; the early calls reaching the back end once, sent before the page's script has
// arrived; the first-right-frame mark; and the first render waiting for the display face.
import { describe, expect, it } from "vitest";
import type { Page, Route } from "playwright-core";
import { FIRST_FRAME_COMMANDS } from "../../src/boot/firstFrameCalls";
import { ASTER, signedInAnswers } from "./accounts-fixtures";
import type { FakeBackendConfig } from "./fake-backend";
import { openMain, UP_TO_DATE, waitForCalls } from "./main-fixtures";

const MARK = "vantorel:first-right-frame";

type Parts = Partial<Record<"account" | "status" | "action" | "version", string>>;

interface FrameState {
  parts: Parts;
  /** The hero button is busy with nothing known (its aria-busy). */
  actionBusy: boolean;
  /** The button's accessible name when it shows no text. */
  actionName: string | null;
}

/**
 * Runs in the page from its first script on: on every animation frame, the texts of the
 * elements that carry data-first-frame, noted each time they differ from the frame before.
 */
function recordFrames(): void {
  const states: FrameState[] = [];
  (window as unknown as { __FRAMES__: FrameState[] }).__FRAMES__ = states;
  let last = "";
  const tick = () => {
    const parts: Parts = {};
    for (const el of document.querySelectorAll("[data-first-frame]")) {
      parts[el.getAttribute("data-first-frame") as keyof Parts] = el.textContent ?? "";
    }
    const action = document.querySelector('[data-first-frame="action"]');
    const state: FrameState = {
      parts,
      actionBusy: action?.getAttribute("aria-busy") === "true",
      actionName: action?.getAttribute("aria-label") ?? null,
    };
    const key = JSON.stringify(state);
    if (key !== last) {
      last = key;
      states.push(state);
    }
    requestAnimationFrame(tick);
  };
  requestAnimationFrame(tick);
}

/** The recorded states from the first one with content on. */
async function framesWithContent(page: Page): Promise<FrameState[]> {
  const all = await page.evaluate(
    () => (window as unknown as { __FRAMES__: FrameState[] }).__FRAMES__,
  );
  const first = all.findIndex((s) => Object.keys(s.parts).length > 0);
  return first < 0 ? [] : all.slice(first);
}

const marks = (page: Page) => page.evaluate((m) => performance.getEntriesByName(m).length, MARK);

const SIGNED_IN = signedInAnswers(ASTER);
const RIGHT: Parts = {
  account: "Aster",
  action: "Play",
  status: "Installed 1.4.0 · Windows x64",
  version: "Launcher v0.5.12",
};

interface FirstFrameCase {
  name: string;
  config: FakeBackendConfig;
  /** A call held back until the page has drawn its first frame, then answered. */
  late?: { cmd: string; value: unknown };
  /** The first frame that has content. */
  first: Parts & { actionBusy?: boolean };
  /** What the page settles on. */
  last: Parts;
  /** Texts no frame may show, by part. */
  never?: Parts;
}

const CASES: FirstFrameCase[] = [
  {
    name: "signed in and installed: right from the first frame",
    config: { answers: SIGNED_IN },
    first: { ...RIGHT, actionBusy: false },
    last: RIGHT,
  },
  {
    name: "a session answer slower than the cap: an empty slot, then the account",
    config: { answers: SIGNED_IN, hold: ["get_player_session"] },
    late: { cmd: "get_player_session", value: ASTER },
    first: { ...RIGHT, account: "" },
    last: RIGHT,
    never: { account: "Sign in" },
  },
  {
    name: "signed out: the offer to sign in",
    config: { answers: signedInAnswers(null) },
    first: { ...RIGHT, account: "Sign in" },
    last: { ...RIGHT, account: "Sign in" },
  },
  {
    name: "a status answer slower than the cap: the busy button, then Play",
    config: { answers: SIGNED_IN, hold: ["check_for_update"] },
    late: { cmd: "check_for_update", value: UP_TO_DATE },
    first: { ...RIGHT, action: "", status: "", actionBusy: true },
    last: RIGHT,
    never: { action: "Unavailable" },
  },
  {
    name: "a failing version call: the question mark",
    config: {
      answers: SIGNED_IN,
      rejections: { "plugin:app|version": "app.version not allowed by ACL" },
    },
    first: { ...RIGHT, version: "Launcher v?" },
    last: { ...RIGHT, version: "Launcher v?" },
  },
];

describe("the main page's first frame", () => {
  it.each(CASES)("$name", async ({ config, late, first, last, never }) => {
    const { page, fake, errors } = await openMain(config, {
      beforeLoad: (p) => p.addInitScript(recordFrames),
    });
    const { actionBusy, ...firstParts } = first;
    await page.waitForFunction(() =>
      (window as unknown as { __FRAMES__: FrameState[] }).__FRAMES__.some(
        (s) => Object.keys(s.parts).length > 0,
      ),
    );
    if (late) {
      // The page drew without the answer: nothing is marked as right yet.
      expect(await marks(page)).toBe(0);
      expect(await fake.release(late.cmd, late.value)).toBe(1);
    }
    await page.waitForFunction((m) => performance.getEntriesByName(m).length > 0, MARK);
    await waitForCalls(fake, "refresh_player_profiles");
    await page.waitForFunction(
      (expected) =>
        Object.entries(expected).every(
          ([part, text]) =>
            document.querySelector(`[data-first-frame="${part}"]`)?.textContent === text,
        ),
      last,
    );

    const states = await framesWithContent(page);
    expect(states[0].parts).toEqual(firstParts);
    if (actionBusy !== undefined) expect(states[0].actionBusy).toBe(actionBusy);
    if (actionBusy) expect(states[0].actionName).toBe("Checking");
    // From the first frame on, each part goes at most from empty to its value: no frame shows
    // a text a later one takes back.
    for (const part of Object.keys(last) as (keyof Parts)[]) {
      const shown = [...new Set(states.map((s) => s.parts[part]))].filter((t) => t !== "");
      expect(shown, part).toEqual([last[part]]);
      if (never?.[part]) expect(shown, part).not.toContain(never[part]);
    }
    expect(states.at(-1)!.parts).toEqual(last);

    // Each early call reached the back end once: the mount took its answer.
    const calls = await fake.calls();
    for (const cmd of FIRST_FRAME_COMMANDS) {
      expect(calls.filter((c) => c.cmd === cmd).length, cmd).toBe(1);
    }
    expect(await marks(page)).toBe(1);
    expect(errors).toEqual([]);
    await page.close();
  });

  it("sends the first frame's calls before the page's own script has arrived", async () => {
    // The page's script is held until the test lets it through: whatever reaches the back end
    // meanwhile was sent by the page's inline script.
    let page: Page | undefined;
    let held: Route | undefined;
    let requested: () => void = () => {};
    const scriptRequested = new Promise<void>((resolve) => (requested = resolve));
    const opened = openMain(
      { answers: SIGNED_IN },
      {
        beforeLoad: async (p) => {
          page = p;
          await p.route(/\/assets\/index-[^/]*\.js$/, (route) => {
            held = route;
            requested();
          });
        },
      },
    );
    await scriptRequested;
    const sent = () => page!.evaluate(() => window.__VANTOREL_FAKE__!.calls.map((c) => c.cmd));
    await page!.waitForFunction(
      (n) => window.__VANTOREL_FAKE__!.calls.length >= n,
      FIRST_FRAME_COMMANDS.length,
    );
    expect(await sent()).toEqual([...FIRST_FRAME_COMMANDS]);
    await held!.continue();
    const { fake, errors } = await opened;
    await page!.waitForFunction((m) => performance.getEntriesByName(m).length > 0, MARK);
    for (const [part, text] of Object.entries(RIGHT)) {
      expect(await page!.locator(`[data-first-frame="${part}"]`).textContent(), part).toBe(text);
    }
    // The page's script took the pending answers over instead of asking again.
    const calls = await fake.calls();
    for (const cmd of FIRST_FRAME_COMMANDS) {
      expect(calls.filter((c) => c.cmd === cmd).length, cmd).toBe(1);
    }
    expect(errors).toEqual([]);
    await page!.close();
  });

  it("waits for the display face before it renders", async () => {
    // The face's requests wait until the test lets them through.
    const held: Route[] = [];
    let released = false;
    let requested: () => void = () => {};
    const firstRequest = new Promise<void>((resolve) => (requested = resolve));
    const face = (route: Route) => {
      if (released) return void route.continue();
      held.push(route);
      requested();
    };
    // The page clock stands still, so the cap cannot pass: only the face lets the page render.
    const { page, fake } = await openMain(
      { answers: SIGNED_IN },
      {
        pausedAt: new Date("2030-03-01T12:00:00Z"),
        beforeLoad: async (p) => {
          await p.route("**/fonts/SuezOne-Regular.ttf", (route) => face(route));
          await p.addInitScript(() => {
            const seen: boolean[] = [];
            (window as unknown as { __FACE_AT_RENDER__: boolean[] }).__FACE_AT_RENDER__ = seen;
            new MutationObserver((_, observer) => {
              if (!document.querySelector("[data-first-frame]")) return;
              seen.push(document.fonts.check('400 16px "Suez One"'));
              observer.disconnect();
            }).observe(document, { childList: true, subtree: true });
          });
        },
      },
    );
    await firstRequest;
    await waitForCalls(fake, "list_player_accounts");
    released = true;
    await Promise.all(held.map((route) => route.continue()));
    await page.locator('[data-first-frame="version"]').waitFor();
    expect(
      await page.evaluate(
        () => (window as unknown as { __FACE_AT_RENDER__: boolean[] }).__FACE_AT_RENDER__,
      ),
    ).toEqual([true]);
    await page.close();
  });
});
