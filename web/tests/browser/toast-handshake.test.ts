// The toast page's start in Chromium: it listens to "toast://show" before it asks the back end
// for the toasts queued meanwhile, shows at most three of them, and hides the window only once
// the hand-shake has ended.
import { describe, expect, it } from "vitest";
import { advance, cardTitles, openToastPage, stackShows, toast, viewReady } from "./toast-page";

describe("toast hand-shake", () => {
  it("asks for the queue only once its listener stands, and shows the newest three", async () => {
    const queued = ["one", "two", "three", "four"].map((t) => toast(t));
    const { page, fake, errors } = await openToastPage({
      hold: ["plugin:event|listen"],
      answers: { toast_window_ready: queued },
    });
    const [listen] = await fake.waitForCall("plugin:event|listen");
    expect(listen.args).toMatchObject({ event: "toast://show" });
    expect(await fake.callsOf("toast_window_ready")).toHaveLength(0);

    expect(await fake.release("plugin:event|listen", 5)).toBe(1);
    const [ready] = await fake.waitForCall("toast_window_ready");
    expect(ready.hasArgs).toBe(false);
    await stackShows(page, ["two", "three", "four"]);

    // A live toast takes the bottom place and pushes the oldest out at once.
    await fake.emit("toast://show", toast("five", { category: "chat", peer_id: 9 }));
    await stackShows(page, ["three", "four", "five"]);
    expect(errors).toEqual([]);
    await page.close();
  });

  it("a toast sent while the queue is on its way shows before the queued ones", async () => {
    const { page, fake } = await openToastPage({ hold: ["toast_window_ready"] });
    await fake.waitForCall("toast_window_ready");
    await fake.emit("toast://show", toast("live"));
    await stackShows(page, ["live"]);
    await fake.release("toast_window_ready", [toast("queued")]);
    await stackShows(page, ["live", "queued"]);
    await page.close();
  });

  it.each([
    ["the queue call fails", { rejections: { toast_window_ready: "boom" } }],
    // The bridge delivers events whatever the framework's registration answers, so the page
    // still asks for its queue (else the back end would hold every toast for ever).
    ["the listener's registration is refused", { rejections: { "plugin:event|listen": "ACL" } }],
  ])("when %s the view still becomes ready and hides the empty window", async (_, config) => {
    const { page, fake } = await openToastPage(config);
    await viewReady(page);
    await advance(page, 299);
    expect(await fake.callsOf("hide_toast_window")).toHaveLength(0);
    await advance(page, 1);
    await fake.waitForCall("hide_toast_window");
    expect(await cardTitles(page)).toEqual([]);
    await page.close();
  });

  it("never asks to hide the window before the hand-shake has ended", async () => {
    const { page, fake } = await openToastPage({ hold: ["toast_window_ready"] });
    await fake.waitForCall("toast_window_ready");
    await advance(page, 2_000);
    expect(await fake.callsOf("hide_toast_window")).toHaveLength(0);
    expect(await page.locator('[data-view="toast"]').getAttribute("data-ready")).toBe("false");
    await fake.release("toast_window_ready", []);
    await viewReady(page);
    await advance(page, 300);
    await fake.waitForCall("hide_toast_window");
    await page.close();
  });
});
