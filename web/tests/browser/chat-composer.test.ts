// The chat composer in Chromium: the 200 code unit limit, Enter and Shift+Enter, Enter while an
// input method composes, the emoji grid, and texts shown as text.
import { describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { waitForCalls } from "./main-fixtures";
import {
  ME,
  PEER,
  argsOf,
  chatMessage,
  composer,
  historyPage,
  openChatPage,
  openConversation,
  panel,
  sendButton,
} from "./chat-fixtures";

const EMOJI = "😀";

async function openComposer() {
  const opened = await openChatPage();
  await openConversation(opened.page, opened.fake);
  return opened;
}

const counter = (page: Page) => page.getByTestId("chat-counter");

describe("the composer's limit", () => {
  it.each([
    ["201 units pasted", async (page: Page) => composer(page).fill("a".repeat(201)), 200, true],
    [
      "typing past 200",
      async (page: Page) => {
        await composer(page).fill("a".repeat(199));
        await composer(page).pressSequentially("bcd");
      },
      200,
      true,
    ],
    [
      "an emoji typed at 199 units",
      async (page: Page) => {
        await composer(page).fill("a".repeat(199));
        await page.keyboard.insertText(EMOJI);
      },
      199,
      true,
    ],
    [
      "an emoji picked at 199 units",
      async (page: Page) => {
        await composer(page).fill("a".repeat(199));
        await page.getByRole("button", { name: "Add emoji" }).click();
        await page
          .getByRole("dialog", { name: "Emoji picker" })
          .getByRole("button", { name: EMOJI })
          .click();
        await page.getByRole("dialog", { name: "Emoji picker" }).waitFor({ state: "detached" });
      },
      199,
      true,
    ],
    ["spaces only", async (page: Page) => composer(page).fill("      "), 6, false],
  ])("%s", async (_name, act, length, sendable) => {
    const { page, fake } = await openComposer();
    await act(page);
    await page.waitForFunction(
      (n) => (document.querySelector("textarea") as HTMLTextAreaElement).value.length === n,
      length,
    );
    const value = await composer(page).inputValue();
    // A surrogate pair is never cut in half.
    expect(/[\uD800-\uDBFF](?![\uDC00-\uDFFF])/.test(value)).toBe(false);
    expect(await sendButton(page).isEnabled()).toBe(sendable);
    if (length >= 160) {
      expect(await counter(page).textContent()).toBe(`${length}/200`);
    } else {
      expect(await counter(page).count()).toBe(0);
    }
    await composer(page).press("Enter");
    if (sendable) {
      await waitForCalls(fake, "chat_send");
      expect((await argsOf(fake, "chat_send"))[0]!.text).toBe(value);
    } else {
      // A later send that goes out shows the spaces were not sent before it.
      await composer(page).fill("x");
      await composer(page).press("Enter");
      await waitForCalls(fake, "chat_send");
      expect((await argsOf(fake, "chat_send")).map((c) => c!.text)).toEqual(["x"]);
    }
    await page.close();
  });

  it("the counter shows from 160 and turns pink at 200", async () => {
    const { page } = await openComposer();
    await composer(page).fill("a".repeat(159));
    expect(await counter(page).count()).toBe(0);
    await composer(page).pressSequentially("a");
    expect(await counter(page).textContent()).toBe("160/200");
    expect(await counter(page).getAttribute("class")).not.toContain("text-vantorel-pink");
    await composer(page).fill("a".repeat(200));
    expect(await counter(page).getAttribute("class")).toContain("text-vantorel-pink");
    await page.close();
  });
});

describe("keys of the composer", () => {
  it("Shift+Enter breaks the line, Enter sends, Enter in a composition does not", async () => {
    const { page, fake } = await openComposer();
    await composer(page).pressSequentially("line one");
    await composer(page).press("Shift+Enter");
    await composer(page).pressSequentially("line two");
    // Enter that confirms an input method's composition (Chinese, Japanese...).
    await composer(page).evaluate((el) => {
      el.dispatchEvent(
        new KeyboardEvent("keydown", {
          key: "Enter",
          bubbles: true,
          cancelable: true,
          isComposing: true,
        }),
      );
      el.dispatchEvent(
        new KeyboardEvent("keydown", {
          key: "Enter",
          keyCode: 229,
          bubbles: true,
          cancelable: true,
        }),
      );
    });
    expect(await composer(page).inputValue()).toBe("line one\nline two");
    await composer(page).press("Enter");
    await waitForCalls(fake, "chat_send");
    expect(await argsOf(fake, "chat_send")).toEqual([
      { recipientId: PEER, text: "line one\nline two", clientId: expect.any(String) },
    ]);
    expect(await composer(page).inputValue()).toBe("");
    await page.close();
  });

  it("an emoji goes in at the caret, over the selection, with the caret after it", async () => {
    const { page } = await openComposer();
    await composer(page).fill("hello world!");
    await composer(page).evaluate((el: HTMLTextAreaElement) => el.setSelectionRange(6, 11));
    await page.getByRole("button", { name: "Add emoji" }).click();
    const grid = page.getByRole("dialog", { name: "Emoji picker" });
    expect(await grid.getByRole("button").count()).toBe(32);
    await grid.getByRole("button", { name: "🔥" }).click();
    await page.waitForFunction(
      () => (document.activeElement as HTMLTextAreaElement | null)?.selectionStart === 8,
    );
    expect(await composer(page).inputValue()).toBe("hello 🔥!");
    // Escape closes the grid only; the conversation stays.
    await page.getByRole("button", { name: "Add emoji" }).click();
    await grid.waitFor();
    await page.keyboard.press("Escape");
    await grid.waitFor({ state: "detached" });
    expect(await composer(page).isVisible()).toBe(true);
    await page.close();
  });
});

describe("texts from other players", () => {
  it("markup and addresses in messages and nicknames are shown as text", async () => {
    const text = '<b>x</b> <img src=x onerror="window.__owned=1"> https://example.com';
    const { page, fake } = await openChatPage({
      answers: {
        chat_social: {
          branch: "prod",
          player_id: ME,
          chat_banned: false,
          friends: [
            {
              player_id: PEER,
              nickname: "<i>Birch</i>",
              online: true,
              last_seen: null,
              unread_count: 0,
            },
          ],
        },
        chat_history: historyPage([chatMessage(3, PEER, ME, text)]),
      },
    });
    await openConversation(page, fake, "<i>Birch</i>");
    const bubble = panel(page).getByTestId("chat-text");
    await bubble.waitFor();
    expect(await bubble.textContent()).toBe(text);
    expect(await bubble.evaluate((el) => el.children.length)).toBe(0);
    expect(await panel(page).locator("a, b, i, img").count()).toBe(0);
    expect(await panel(page).getByText("<i>Birch</i>").first().isVisible()).toBe(true);
    expect(await page.evaluate(() => (window as { __owned?: number }).__owned)).toBeUndefined();
    await page.close();
  });
});
