// The bridge and the translation layer running in Chromium (its own script engine, timers and
// plural rules), over the same fake transport the page tests use.
import { describe, expect, it } from "vitest";
import { COMMAND_CASES } from "./command-table";
import { openPage } from "./helpers";
import type { FakeBackend, PageOptions } from "./helpers";
import type { Page } from "playwright-core";
import type { FakeBackendConfig } from "./fake-backend";

type Harness = {
  bridge: Record<string, (...args: unknown[]) => Promise<unknown>> & {
    errorText(e: unknown): string;
    withTimeout<T>(p: Promise<T>, ms: number, text: string): Promise<T>;
    listen(event: string, fn: (e: unknown) => void): Promise<() => void>;
    TIMEOUTS: Record<string, { ms: number; text: string }>;
  };
  i18n: {
    language: string;
    getFixedT(lang: string): (key: string, opts?: Record<string, unknown>) => string;
    getResource(lang: string, ns: string, key: string): unknown;
  };
  TRANSLATIONS: Record<string, Record<string, unknown>>;
};
declare global {
  interface Window {
    __harness: Harness;
    __seen: unknown[];
    __unlisten?: () => void;
  }
}

async function harness(
  config: FakeBackendConfig = {},
  options: PageOptions = {},
): Promise<{ page: Page; fake: FakeBackend }> {
  const opened = await openPage("/__harness/index.html", config, options);
  await opened.page.waitForFunction(() => document.body.dataset.ready === "true");
  return opened;
}

describe("bridge in Chromium", () => {
  it("every wrapper makes its exact call and hands back the answer", async () => {
    const { page, fake } = await harness();
    const answers = await page.evaluate(async (cases) => {
      const out: unknown[] = [];
      for (const [name, args, cmd] of cases) {
        window.__VANTOREL_FAKE__!.setAnswer(cmd, { answer: cmd });
        out.push(await window.__harness.bridge[name](...args));
      }
      return out;
    }, COMMAND_CASES);
    expect(answers).toEqual(COMMAND_CASES.map(([, , cmd]) => ({ answer: cmd })));
    const calls = await fake.calls();
    expect(calls.map((c) => [c.cmd, c.hasArgs ? c.args : undefined])).toEqual(
      COMMAND_CASES.map(([, , cmd, args]) => [cmd, args]),
    );
    await page.close();
  });

  it("a rejection reaches the caller as the back end's text", async () => {
    const { page } = await harness({
      rejections: { check_for_update: "branch token rejected: server returned 403" },
    });
    const text = await page.evaluate(() =>
      window.__harness.bridge.checkForUpdate().then(
        () => "resolved",
        (e) => window.__harness.bridge.errorText(e),
      ),
    );
    expect(text).toBe("branch token rejected: server returned 403");
    await page.close();
  });

  it("withTimeout fails with its text under the page clock, and ignores the late answer", async () => {
    const { page } = await harness(
      { hold: ["check_server_status"] },
      // The page's time moves only when the test moves it.
      { pausedAt: new Date("2030-01-01T00:10:00Z") },
    );
    await page.evaluate(() => {
      const b = window.__harness.bridge;
      const { ms, text } = b.TIMEOUTS.checkServerStatus;
      window.__seen = [];
      b.withTimeout(b.checkServerStatus(), ms, text).then(
        (v) => window.__seen.push(["ok", v]),
        (e) => window.__seen.push(["err", e instanceof Error, b.errorText(e)]),
      );
    });
    await page.clock.runFor(9_999);
    expect(await page.evaluate(() => window.__seen)).toEqual([]);
    await page.clock.runFor(1);
    await page.waitForFunction(() => window.__seen.length === 1);
    await page.evaluate(() => window.__VANTOREL_FAKE__!.release("check_server_status", {}));
    await page.clock.runFor(1_000);
    expect(await page.evaluate(() => window.__seen)).toEqual([
      ["err", true, "server status timed out"],
    ]);
    await page.close();
  });

  it("listen receives its events until the clean-up, which unregisters once", async () => {
    const { page, fake } = await harness({ answers: { "plugin:event|listen": 5 } });
    await page.evaluate(async () => {
      window.__seen = [];
      window.__unlisten = await window.__harness.bridge.listen("playtime-updated", (e) =>
        window.__seen.push(e),
      );
    });
    await fake.emit("playtime-updated", { total_seconds: 60, last_played_at: null });
    await fake.emit("game-exited", { exit_code: 0 });
    await page.evaluate(() => {
      window.__unlisten!();
      window.__unlisten!();
    });
    await fake.emit("playtime-updated", { total_seconds: 120, last_played_at: null });
    expect(await page.evaluate(() => window.__seen)).toEqual([
      { event: "playtime-updated", payload: { total_seconds: 60, last_played_at: null } },
    ]);
    const calls = await fake.calls();
    expect(calls.map((c) => [c.cmd, c.args])).toEqual([
      ["plugin:event|listen", { event: "playtime-updated", handler: expect.any(Number) }],
      ["plugin:event|unlisten", { event: "playtime-updated", eventId: 5 }],
    ]);
    await page.close();
  });
});

describe("translations in Chromium", () => {
  it("every language has the plural variant Chromium's rules pick, for every count", async () => {
    const { page } = await harness();
    const misses = await page.evaluate(() => {
      const out: string[] = [];
      const { i18n, TRANSLATIONS } = window.__harness;
      for (const lang of Object.keys(TRANSLATIONS)) {
        for (const count of [0, 1, 2, 3, 4, 5, 11, 12, 21, 22, 25, 101, 1_000_000]) {
          const category = new Intl.PluralRules(lang).select(count);
          const template = i18n.getResource(lang, "translation", `chat.unread_${category}`);
          const text = i18n.getFixedT(lang)("chat.unread", { count });
          if (typeof template !== "string") out.push(`${lang} ${count}: no _${category}`);
          else if (text !== template.replace("{{count}}", String(count)))
            out.push(`${lang} ${count}: ${text}`);
        }
      }
      return out;
    });
    expect(misses).toEqual([]);
    await page.close();
  });

  it("the Russian example picks _one, _few and _many", async () => {
    const { page } = await harness();
    const texts = await page.evaluate(() =>
      [1, 3, 5].map((count) => window.__harness.i18n.getFixedT("ru")("chat.unread", { count })),
    );
    expect(texts).toEqual([
      "1 непрочитанное сообщение",
      "3 непрочитанных сообщения",
      "5 непрочитанных сообщений",
    ]);
    await page.close();
  });
});
