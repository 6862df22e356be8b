// The chat panel in Chromium: where the header offers it, the keyboard (focus trap, Escape from
// conversation to list to closed), "Load earlier" keeping the view, day separators and grouped
// bubbles, the connection strips and the teaser while signed out.
import { describe, expect, it } from "vitest";
import type { Page } from "playwright-core";
import { openMain, waitForCalls } from "./main-fixtures";
import {
  ME,
  PEER,
  argsOf,
  bubbles,
  chatButton,
  chatMessage,
  composer,
  conversations,
  historyPage,
  openChatPage,
  openConversation,
  panel,
} from "./chat-fixtures";

const focusedLabel = (page: Page) =>
  page.evaluate(() => {
    const el = document.activeElement as HTMLElement | null;
    return el?.getAttribute("aria-label") ?? el?.textContent?.trim() ?? null;
  });

async function waitFocused(page: Page, label: string) {
  await page.waitForFunction((want) => {
    const el = document.activeElement as HTMLElement | null;
    return (el?.getAttribute("aria-label") ?? el?.textContent?.trim()) === want;
  }, label);
}

describe("the header's chat button", () => {
  it.each([
    ["Live", "prod", false, false, true],
    ["Public Test", "public_test", true, true, false],
    ["Internal Test, developer mode locked", "test", true, false, false],
    ["Dev, developer mode unlocked", "dev", true, true, true],
  ])("on %s", async (_name, branch, devAvailable, devUnlocked, shown) => {
    const { page, fake } = await openMain({
      answers: {
        get_branch: branch,
        is_dev_mode_available: devAvailable,
        is_dev_mode_unlocked: devUnlocked,
      },
    });
    await waitForCalls(fake, "get_branch");
    await page.getByRole("button", { name: "Settings" }).waitFor();
    if (shown) await chatButton(page).waitFor();
    else await chatButton(page).waitFor({ state: "detached" });
    await page.close();
  });
});

describe("the keyboard in the panel", () => {
  it("Tab wraps inside, Escape goes from the conversation to the list and then closes", async () => {
    const { page, fake } = await openChatPage();
    await chatButton(page).focus();
    await page.keyboard.press("Enter");
    await panel(page).waitFor();
    await waitFocused(page, "Close");
    // Close, then the two friends, and round again; Shift+Tab wraps backwards.
    const order: (string | null)[] = [];
    for (let i = 0; i < 3; i++) {
      await page.keyboard.press("Tab");
      order.push(await focusedLabel(page));
    }
    expect(order[2]).toBe("Close");
    await page.keyboard.press("Shift+Tab");
    expect(await focusedLabel(page)).toBe(order[1]);

    await panel(page).getByRole("button", { name: /Birch/ }).click();
    await waitForCalls(fake, "chat_history");
    await waitFocused(page, "Write a message…");
    await page.keyboard.press("Escape");
    await panel(page).getByText("Your player ID: 1001", { exact: false }).waitFor();
    await waitFocused(page, "Close");
    await page.keyboard.press("Escape");
    await panel(page).waitFor({ state: "detached" });
    await waitFocused(page, "Messages");

    // Reopened, it starts on the list.
    await page.keyboard.press("Enter");
    await panel(page).getByText("Your player ID: 1001", { exact: false }).waitFor();
    expect(await composer(page).count()).toBe(0);
    await page.close();
  });

  it("the backdrop closes the panel and the next opening shows the list", async () => {
    const { page, fake } = await openChatPage();
    await openConversation(page, fake);
    await page.getByTestId("chat-backdrop").click({ position: { x: 20, y: 300 } });
    await panel(page).waitFor({ state: "detached" });
    await chatButton(page).click();
    await panel(page).getByText("Friends", { exact: true }).waitFor();
    expect(await composer(page).count()).toBe(0);
    await page.close();
  });
});

function page50(from: number, minutesApart: number) {
  return Array.from({ length: 50 }, (_, i) =>
    chatMessage(
      from + i,
      i % 2 ? ME : PEER,
      i % 2 ? PEER : ME,
      `message ${from + i}`,
      new Date(Date.UTC(2026, 2, 1, 8, 0) + (from + i) * minutesApart * 60_000).toISOString(),
      i % 2 ? `c-${from + i}` : "",
    ),
  );
}

describe("the conversation view", () => {
  it('"Load earlier" puts the older page above without moving the view', async () => {
    const { page, fake } = await openChatPage({
      answers: { chat_history: historyPage(page50(51, 10), true) },
    });
    await openConversation(page, fake);
    const log = panel(page).getByRole("log");
    await page.waitForFunction(() => {
      const el = document.querySelector('[role="log"]')!;
      return el.scrollHeight > el.clientHeight && el.scrollTop > 0;
    });
    // Scroll to the top, where the button is, and note which bubble is in view.
    await log.evaluate((el) => (el.scrollTop = 0));
    const anchor = panel(page).getByText("message 51", { exact: true });
    const before = await anchor.evaluate(
      (el) =>
        el.getBoundingClientRect().top -
        document.querySelector('[role="log"]')!.getBoundingClientRect().top,
    );

    await fake.setHold("chat_history", true);
    await panel(page).getByRole("button", { name: "Load earlier" }).click();
    await waitForCalls(fake, "chat_history", 2);
    expect((await argsOf(fake, "chat_history"))[1]).toEqual({ peerId: PEER, before: 51 });
    expect(await panel(page).getByRole("button", { name: "Load earlier" }).isDisabled()).toBe(true);
    await fake.release("chat_history", historyPage(page50(1, 10), false));
    await panel(page).getByText("message 1", { exact: true }).waitFor();
    const after = await anchor.evaluate(
      (el) =>
        el.getBoundingClientRect().top -
        document.querySelector('[role="log"]')!.getBoundingClientRect().top,
    );
    expect(Math.abs(after - before)).toBeLessThan(2);
    // has_more false: no more button.
    expect(await panel(page).getByRole("button", { name: "Load earlier" }).count()).toBe(0);
    expect(await bubbles(page).count()).toBe(100);
    // No jump to the bottom either: the last message did not change.
    expect(await panel(page).getByRole("button", { name: "Jump to latest" }).count()).toBe(0);

    // A new message while scrolled up shows the jump button instead of scrolling.
    const top = await log.evaluate((el) => el.scrollTop);
    await fake.emit("chat-incoming", [chatMessage(101, PEER, ME, "newest")]);
    await panel(page).getByRole("button", { name: "Jump to latest" }).waitFor();
    expect(await log.evaluate((el) => el.scrollTop)).toBe(top);
    await panel(page).getByRole("button", { name: "Jump to latest" }).click();
    await page.waitForFunction(() => {
      const el = document.querySelector('[role="log"]')!;
      return el.scrollHeight - el.scrollTop - el.clientHeight < 48;
    });
    await page.close();
  });

  it("separates days and groups one sender's bubbles within five minutes", async () => {
    const now = new Date(2026, 2, 10, 12, 0);
    const at = (d: number, h: number, m: number) => new Date(2026, 2, d, h, m).toISOString();
    const { page } = await openChatPage(
      {
        answers: {
          chat_history: historyPage([
            chatMessage(1, PEER, ME, "old", at(2, 9, 0)),
            chatMessage(2, PEER, ME, "yesterday 1", at(9, 20, 0)),
            chatMessage(3, PEER, ME, "yesterday 2", at(9, 20, 5)),
            chatMessage(4, PEER, ME, "yesterday 3", at(9, 20, 11)),
            chatMessage(5, PEER, ME, "today", at(10, 0, 1)),
            chatMessage(6, ME, PEER, "mine", at(10, 0, 2), "c-6"),
          ]),
        },
      },
      { pausedAt: now },
    );
    await chatButton(page).click();
    // The panel's script may come in after the click: the clock stands still, so the frame that
    // slides the panel in runs only once the panel is there and the clock moves.
    await panel(page).waitFor();
    await page.clock.runFor(100);
    await panel(page).getByRole("button", { name: /Birch/ }).click();
    await panel(page).getByText("mine", { exact: true }).waitFor();
    const log = await panel(page).getByRole("log").innerText();
    const lines = log.split("\n").filter((l) => ["MAR 2", "YESTERDAY", "TODAY"].includes(l.trim()));
    expect(lines.map((l) => l.trim())).toEqual(["MAR 2", "YESTERDAY", "TODAY"]);
    // Grouped bubbles sit 2 px under the one before; "yesterday 3" is 6 minutes later.
    const gaps = await bubbles(page).evaluateAll((els) =>
      els.map((el) => getComputedStyle(el).marginTop),
    );
    expect(gaps).toEqual(["10px", "10px", "2px", "10px", "10px", "10px"]);
    await page.close();
  });
});

describe("connection and sign-in", () => {
  it("shows the reconnecting strip, and the relogin strip whose button signs in again", async () => {
    const { page, fake } = await openChatPage({ answers: { player_logout: null } });
    await chatButton(page).click();
    await panel(page).getByText("Reconnecting…", { exact: true }).first().waitFor();
    await fake.emit("chat-state", { connected: true });
    // The header's hidden status text and the strip both say it: wait until neither does.
    await panel(page).getByText("Reconnecting…").first().waitFor({ state: "detached" });
    await fake.emit("chat-state", { connected: false, reason: "relogin_required" });
    await panel(page).getByText("Your sign-in needs a refresh.").waitFor();
    await panel(page).getByRole("button", { name: "Sign in again" }).click();
    await waitForCalls(fake, "player_logout");
    await page.getByRole("dialog").filter({ hasNotText: "Messages" }).first().waitFor();
    // Signed out now: the panel is closed by the account change.
    await panel(page).waitFor({ state: "detached" });
    expect((await argsOf(fake, "set_unread_badge")).at(-1)).toEqual({ count: 0 });
    await page.close();
  });

  it("signed out, the panel shows the teaser and its button opens the sign-in dialog", async () => {
    const { page, fake } = await openMain({
      answers: { get_player_session: null, list_player_accounts: [] },
    });
    await waitForCalls(fake, "get_player_session");
    await chatButton(page).click();
    await panel(page).getByText("Message your in-game friends").waitFor();
    expect(await panel(page).getByText("Reconnecting…").count()).toBe(0);
    await panel(page).getByRole("button", { name: "Sign in", exact: true }).click();
    await page.getByRole("textbox", { name: /mail/i }).waitFor();
    expect(await fake.callsOf("is_chat_available")).toEqual([]);
    await page.close();
  });

  it("with no friends and no conversations the list shows the empty state", async () => {
    const { page } = await openChatPage({
      answers: { chat_social: { branch: "prod", player_id: ME, friends: [], chat_banned: false } },
    });
    await chatButton(page).click();
    await panel(page).getByText("No friends yet").waitFor();
    await panel(page).getByText("Add friends in the game — they'll appear here.").waitFor();
    await page.close();
  });
});

describe("the Friends header", () => {
  // Birch (online) and Cedar (offline) are friends; a conversation lists its peer under Chats.
  it.each<[string, Record<number, number>, string | null]>([
    ["no conversation: Birch is listed under Friends", {}, "1 in game"],
    ["Birch's conversation lists Birch under Chats", { [PEER]: 0 }, null],
  ])("counts the online friends it lists: %s", async (_name, unread, count) => {
    const { page } = await openChatPage({ answers: { chat_conversations: conversations(unread) } });
    await chatButton(page).click();
    const friendsHeader = panel(page).getByRole("heading", { name: /^Friends/ });
    await panel(page).getByRole("button", { name: /Cedar/ }).waitFor();
    if (Object.keys(unread).length > 0)
      await panel(page).getByRole("heading", { name: "Chats" }).waitFor();
    expect(await friendsHeader.textContent()).toBe(`Friends${count ?? ""}`);
    await page.close();
  });
});
