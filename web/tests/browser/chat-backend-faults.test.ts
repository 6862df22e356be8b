// The chat under a back end that misbehaves, in Chromium: messages delivered again (the back
// end delivers at least once, and a restarted one may start from an older cursor), two
// conversation refreshes whose answers cross, and messages far beyond what a sender may write.
import { describe, expect, it } from "vitest";
import { waitForCalls } from "./main-fixtures";
import {
  ME,
  PEER,
  argsOf,
  chatButton,
  chatMessage,
  composer,
  conversations,
  historyPage,
  openChatPage,
  openConversation,
  panel,
} from "./chat-fixtures";

const OTHER = 1003;

describe("a message delivered again", () => {
  const first = chatMessage(11, PEER, ME, "hi");
  const second = chatMessage(12, PEER, ME, "there");
  it.each([
    ["the same message, again and again", [[first], [first], [first]]],
    ["an older cursor: the held batch again, in another order", [[second, first], [first]]],
    ["a repeat inside one batch", [[first, first, second]]],
  ])("raises no toast and no refresh: %s", async (_name, repeats) => {
    const { page, fake } = await openChatPage();
    await fake.emit("chat-incoming", [first, second]);
    await waitForCalls(fake, "notify_chat_message");
    await page.getByTestId("chat-pulse").waitFor();
    const refreshes = (await fake.callsOf("chat_conversations")).length;
    for (const batch of repeats) await fake.emit("chat-incoming", batch);
    // A new message after the repeats raises its own toast: the repeats before it are handled.
    await fake.emit("chat-incoming", [first, chatMessage(13, OTHER, ME, "new")]);
    await waitForCalls(fake, "notify_chat_message", 2);
    expect(await argsOf(fake, "notify_chat_message")).toEqual([
      { peerId: PEER },
      { peerId: OTHER },
    ]);
    expect(await fake.callsOf("chat_conversations")).toHaveLength(refreshes + 1);

    // The conversation holds each message once.
    await chatButton(page).click();
    await panel(page).getByRole("button", { name: /Birch/ }).click();
    await panel(page).getByText("there", { exact: true }).waitFor();
    expect(await page.getByTestId("chat-text").allTextContents()).toEqual(["hi", "there"]);
    await page.close();
  });

  it("in the open conversation is not acknowledged again", async () => {
    const { page, fake } = await openChatPage({
      answers: { chat_history: historyPage([chatMessage(3, PEER, ME, "a")]) },
    });
    await openConversation(page, fake);
    await waitForCalls(fake, "chat_ack");
    await fake.emit("chat-incoming", [chatMessage(9, PEER, ME, "b")]);
    await waitForCalls(fake, "chat_ack", 2);
    await fake.emit("chat-incoming", [
      chatMessage(9, PEER, ME, "b"),
      chatMessage(3, PEER, ME, "a"),
    ]);
    await fake.emit("chat-incoming", [chatMessage(10, PEER, ME, "c")]);
    await waitForCalls(fake, "chat_ack", 3);
    expect((await argsOf(fake, "chat_ack")).map((a) => a?.upToMessageId)).toEqual([3, 9, 10]);
    await page.close();
  });
});

describe("two conversation refreshes that cross", () => {
  it("keep the newer request's answer when the older one lands last", async () => {
    const { page, fake } = await openChatPage({
      answers: { chat_history: historyPage([chatMessage(3, PEER, ME, "a")]) },
    });
    await openConversation(page, fake);
    await waitForCalls(fake, "chat_ack");
    // The open conversation is on screen: an incoming message refreshes the list (its answer
    // held, counting the message as unread) and is acknowledged, which refreshes it again.
    await fake.setHold("chat_conversations", true);
    await fake.setHold("chat_ack", true);
    const before = (await fake.callsOf("chat_conversations")).length;
    await fake.emit("chat-incoming", [chatMessage(9, PEER, ME, "b")]);
    await waitForCalls(fake, "chat_conversations", before + 1);
    await waitForCalls(fake, "chat_ack", 2);
    await fake.setHold("chat_conversations", false);
    await fake.setAnswer("chat_conversations", conversations({ [PEER]: 0 }));
    expect(await fake.release("chat_ack", null)).toBe(1);
    await waitForCalls(fake, "chat_conversations", before + 2);
    // The older answer, from before the acknowledgement, lands last.
    expect(await fake.release("chat_conversations", conversations({ [PEER]: 1 }))).toBe(1);
    // A later state change renders after everything the answers did.
    await fake.emit("chat-state", { connected: true });
    await panel(page).getByText("Reconnecting…").waitFor({ state: "detached" });
    expect(await chatButton(page).textContent()).not.toContain("1");
    expect((await argsOf(fake, "set_unread_badge")).map((a) => a?.count)).not.toContain(1);
    await page.close();
  });
});

describe("a message far beyond what a sender may write", () => {
  it("is shown cut with an ellipsis, and the conversation goes on answering", async () => {
    const { page, fake } = await openChatPage();
    await openConversation(page, fake);
    const mebibyte = (c: string) => c.repeat(1 << 20);
    await fake.emit(
      "chat-incoming",
      ["a", "b", "c", "d", "e"].map((c, i) => chatMessage(20 + i, PEER, ME, mebibyte(c))),
    );
    await page.waitForFunction(() => {
      const texts = [...document.querySelectorAll('[data-testid="chat-text"]')].map(
        (el) => el.textContent ?? "",
      );
      return texts.length === 5 && texts.every((t) => t.endsWith("…"));
    });
    const shown = await page.getByTestId("chat-text").allTextContents();
    expect(shown.map((t) => [t[0], t.length])).toEqual(
      ["a", "b", "c", "d", "e"].map((c) => [c, 1_001]),
    );
    // The page still answers the player.
    await composer(page).fill("still here");
    expect(await composer(page).inputValue()).toBe("still here");
    await page.close();
  });
});
