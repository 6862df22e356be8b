// Sending from the chat panel in Chromium: the optimistic bubble, its acknowledgement, a failed
// send and its retry, and the server's echo arriving before the acknowledgement.
import { describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { waitForCalls } from "./main-fixtures";
import {
  ME,
  PEER,
  argsOf,
  bubbles,
  chatMessage,
  composer,
  openChatPage,
  openConversation,
} from "./chat-fixtures";

const statuses = (page: Page) =>
  bubbles(page).evaluateAll((els) =>
    els.map((el) => [
      el.querySelector('[data-testid="chat-text"]')!.textContent,
      (el as HTMLElement).dataset.status,
    ]),
  );

async function waitStatuses(page: Page, expected: [string, string][]) {
  await page.waitForFunction(
    (want) =>
      JSON.stringify(
        [...document.querySelectorAll<HTMLElement>('[data-testid="chat-bubble"]')].map((el) => [
          el.querySelector('[data-testid="chat-text"]')!.textContent,
          el.dataset.status,
        ]),
      ) === JSON.stringify(want),
    expected,
  );
}

function ack(id: number, clientId: string) {
  return {
    client_id: clientId,
    message_id: id,
    branch: "prod",
    sender_id: ME,
    recipient_id: PEER,
    created_at: "2026-03-01T10:05:00Z",
    duplicate: false,
  };
}

describe("sending a message", () => {
  it("shows one bubble, pending until the acknowledgement and then sent", async () => {
    const { page, fake } = await openChatPage({ hold: ["chat_send"] });
    await openConversation(page, fake);
    await composer(page).fill("  hello there  ");
    await composer(page).press("Enter");
    await waitStatuses(page, [["hello there", "pending"]]);
    const [call] = await argsOf(fake, "chat_send");
    expect(call).toEqual({ recipientId: PEER, text: "hello there", clientId: expect.any(String) });
    expect(await composer(page).inputValue()).toBe("");

    const conversationsBefore = (await fake.callsOf("chat_conversations")).length;
    expect(await fake.release("chat_send", ack(41, call!.clientId as string))).toBe(1);
    await waitStatuses(page, [["hello there", "sent"]]);
    await waitForCalls(fake, "chat_conversations", conversationsBefore + 1);
    await page.close();
  });

  it("a rejected send is marked failed and retried with the same client id", async () => {
    const { page, fake } = await openChatPage({ hold: ["chat_send"] });
    await openConversation(page, fake);
    await composer(page).fill("are you there?");
    await page.getByRole("button", { name: "Send", exact: true }).click();
    await waitForCalls(fake, "chat_send");
    expect(await fake.fail("chat_send", "chat http 500: boom")).toBe(1);
    await waitStatuses(page, [["are you there?", "failed"]]);
    // No error text of the back end reaches the page.
    expect(await page.getByText("boom").count()).toBe(0);

    for (const round of [2, 3]) {
      await page.getByRole("button", { name: "Failed · Retry" }).click();
      await waitForCalls(fake, "chat_send", round);
      await waitStatuses(page, [["are you there?", "pending"]]);
      if (round === 2) {
        expect(await fake.fail("chat_send", "timed out")).toBe(1);
        await waitStatuses(page, [["are you there?", "failed"]]);
      }
    }
    const calls = await argsOf(fake, "chat_send");
    expect(new Set(calls.map((c) => c!.clientId)).size).toBe(1);
    expect(calls.map((c) => c!.text)).toEqual(Array(3).fill("are you there?"));
    await fake.release("chat_send", ack(42, calls[0]!.clientId as string));
    await waitStatuses(page, [["are you there?", "sent"]]);
    await page.close();
  });

  it("the echo that comes before the acknowledgement, and a failure after it, leave one delivered bubble", async () => {
    const { page, fake } = await openChatPage({ hold: ["chat_send"] });
    await openConversation(page, fake);
    await composer(page).fill("twice?");
    await composer(page).press("Enter");
    await waitForCalls(fake, "chat_send");
    const [call] = await argsOf(fake, "chat_send");
    const clientId = call!.clientId as string;
    await fake.emit("chat-incoming", [
      chatMessage(50, ME, PEER, "twice?", "2026-03-01T10:05:00Z", clientId),
    ]);
    await waitStatuses(page, [["twice?", "delivered"]]);
    // The server has the message; the answer to the send got lost on the way.
    expect(await fake.fail("chat_send", "timed out")).toBe(1);
    // A later send shows that the page has handled the failure by then.
    await composer(page).fill("next");
    await composer(page).press("Enter");
    await waitStatuses(page, [
      ["twice?", "delivered"],
      ["next", "pending"],
    ]);
    expect(await statuses(page)).toEqual([
      ["twice?", "delivered"],
      ["next", "pending"],
    ]);
    await page.close();
  });
});
