// A click on a toast card in Chromium: it asks the back end to bring the main window forward,
// with the chat peer when the card has one, and empties the whole stack at once.
import { describe, expect, it } from "vitest";
import { advance, letCardsEnter, openToastPage, stackShows, toast, viewReady } from "./toast-page";

describe("toast click", () => {
  it("the middle of three opens its chat peer and clears every card", async () => {
    const { page, fake } = await openToastPage();
    await viewReady(page);
    await fake.emit("toast://show", toast("feed", { id: 31, category: "pvp_starting" }));
    await fake.emit("toast://show", toast("chat", { category: "chat", peer_id: 42 }));
    await fake.emit("toast://show", toast("test", { category: "test" }));
    await stackShows(page, ["feed", "chat", "test"]);
    await letCardsEnter(page);

    await page.getByTestId("toast-card").filter({ hasText: "chat" }).click();
    const [call] = await fake.waitForCall("focus_main_from_toast");
    expect(call.args).toEqual({ peerId: 42 });
    await stackShows(page, []);
    await advance(page, 300);
    await fake.waitForCall("hide_toast_window");
    expect(await fake.callsOf("focus_main_from_toast")).toHaveLength(1);
    await page.close();
  });

  it.each([
    ["Enter", "Enter"],
    ["Space", " "],
  ])("%s on a focused card without a peer sends peerId null", async (_, key) => {
    const { page, fake } = await openToastPage({ answers: { toast_window_ready: [toast("n")] } });
    await stackShows(page, ["n"]);
    await letCardsEnter(page);
    await page.getByTestId("toast-card").focus();
    await page.keyboard.press(key);
    const [call] = await fake.waitForCall("focus_main_from_toast");
    expect(call.args).toEqual({ peerId: null });
    await stackShows(page, []);
    await page.close();
  });

  it("a key pressed on the dismiss button dismisses, and opens nothing", async () => {
    const { page, fake } = await openToastPage({ answers: { toast_window_ready: [toast("d")] } });
    await stackShows(page, ["d"]);
    await letCardsEnter(page);
    await page.getByRole("button", { name: "Dismiss", exact: true }).focus();
    await page.keyboard.press("Enter");
    await page
      .locator('[data-testid="toast-card"][data-leaving="true"]')
      .waitFor({ state: "attached" });
    expect(await fake.callsOf("focus_main_from_toast")).toHaveLength(0);
    await page.close();
  });
});
