// What a message does when it arrives, in Chromium: the toast request and the header's pulse
// and badge while its conversation is not on screen, the acknowledgement while it is, the
// conversation of a clicked chat toast, and the friends list every 30 s.
import { describe, expect, it } from "vitest";
import { dispatchFocus, waitForCalls } from "./main-fixtures";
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

describe("a message arriving", () => {
  it("with the panel closed asks for a toast, pulses the button and shows the unread total", async () => {
    // The page clock holds the pulse's 2.5 s until the test moves it.
    const { page, fake } = await openChatPage({}, { pausedAt: new Date("2026-03-01T12:00:00Z") });
    await waitForCalls(fake, "set_unread_badge");
    expect(await argsOf(fake, "set_unread_badge")).toEqual([{ count: 0 }]);
    await fake.setAnswer("chat_conversations", conversations({ [PEER]: 2, 1003: 1 }));
    // Two senders in one batch: one toast request, for the last of them.
    await fake.emit("chat-incoming", [
      chatMessage(11, PEER, ME, "hi"),
      chatMessage(12, 1003, ME, "yo"),
      chatMessage(13, ME, PEER, "mine, from another client", undefined, "c-other"),
    ]);
    await waitForCalls(fake, "notify_chat_message");
    expect(await argsOf(fake, "notify_chat_message")).toEqual([{ peerId: 1003 }]);
    await page.getByTestId("chat-pulse").waitFor();
    await chatButton(page).getByText("3", { exact: true }).waitFor();
    await waitForCalls(fake, "set_unread_badge", 2);
    expect((await argsOf(fake, "set_unread_badge")).at(-1)).toEqual({ count: 3 });
    expect(await fake.callsOf("chat_ack")).toEqual([]);
    await page.clock.runFor(2_499);
    expect(await page.getByTestId("chat-pulse").count()).toBe(1);
    await page.clock.runFor(1);
    await page.getByTestId("chat-pulse").waitFor({ state: "detached" });
    // Opening the panel ends the pulse at once.
    await fake.emit("chat-incoming", [chatMessage(14, PEER, ME, "again")]);
    await page.getByTestId("chat-pulse").waitFor();
    await chatButton(page).click();
    await page.getByTestId("chat-pulse").waitFor({ state: "detached" });
    await page.close();
  });

  it("in the open, focused conversation is acknowledged up to its greatest id, without a toast", async () => {
    const { page, fake } = await openChatPage({
      answers: {
        chat_history: historyPage([
          chatMessage(3, PEER, ME, "a"),
          chatMessage(7, ME, PEER, "b", undefined, "c-7"),
          chatMessage(5, PEER, ME, "c"),
        ]),
      },
    });
    expect(await page.evaluate(() => document.hasFocus())).toBe(true);
    await openConversation(page, fake);
    await waitForCalls(fake, "chat_ack");
    expect(await argsOf(fake, "chat_ack")).toEqual([{ peerId: PEER, upToMessageId: 7 }]);

    await fake.emit("chat-incoming", [
      chatMessage(9, PEER, ME, "one"),
      chatMessage(8, PEER, ME, "two"),
      chatMessage(20, 1003, ME, "elsewhere"),
    ]);
    await waitForCalls(fake, "chat_ack", 2);
    expect((await argsOf(fake, "chat_ack"))[1]).toEqual({ peerId: PEER, upToMessageId: 9 });
    // The other sender's conversation is not on screen: that one raises the alert.
    await waitForCalls(fake, "notify_chat_message");
    expect(await argsOf(fake, "notify_chat_message")).toEqual([{ peerId: 1003 }]);

    // Focus coming back acknowledges the whole thread.
    await dispatchFocus(page);
    await waitForCalls(fake, "chat_ack", 3);
    expect((await argsOf(fake, "chat_ack"))[2]).toEqual({ peerId: PEER, upToMessageId: 9 });
    await page.close();
  });

  it("a click on its toast opens that conversation", async () => {
    const { page, fake } = await openChatPage({
      answers: { chat_history: historyPage([chatMessage(4, PEER, ME, "from the toast")]) },
    });
    await waitForCalls(fake, "take_pending_chat_peer");
    const takes = (await fake.callsOf("take_pending_chat_peer")).length;
    // Nothing pending: the panel stays closed.
    await fake.emit("chat-notification-open", null);
    await waitForCalls(fake, "take_pending_chat_peer", takes + 1);
    expect(await panel(page).count()).toBe(0);

    await fake.setAnswer("take_pending_chat_peer", PEER);
    await fake.emit("chat-notification-open", null);
    await panel(page).getByText("from the toast").waitFor();
    expect((await argsOf(fake, "chat_history")).at(-1)).toEqual({ peerId: PEER, before: null });
    expect(await argsOf(fake, "track_launcher_event")).toContainEqual({ eventName: "chat_open" });
    await page.waitForFunction(
      () => document.activeElement?.getAttribute("aria-label") === "Write a message…",
    );
    expect(await composer(page).isVisible()).toBe(true);
    await page.close();
  });
});

describe("the friends list", () => {
  it("is asked for again every 30 s while chat is available", async () => {
    const start = new Date("2026-03-01T12:00:00Z");
    const { page, fake } = await openChatPage({}, { pausedAt: start });
    const first = (await fake.callsOf("chat_social")).length;
    await page.clock.runFor(29_000);
    expect((await fake.callsOf("chat_social")).length).toBe(first);
    await page.clock.runFor(1_000);
    await waitForCalls(fake, "chat_social", first + 1);
    await page.clock.runFor(30_000);
    await waitForCalls(fake, "chat_social", first + 2);
    await page.close();
  });
});
