import { describe, expect, it } from "vitest";
import { compareMessages, markUnconfirmed, mergeMessage, mergeOlderPage } from "./messages";
import type { HeldMessage } from "./messages";

const ME = 1001;
const PEER = 1002;

function msg(id: number, over: Partial<HeldMessage> = {}): HeldMessage {
  return {
    message_id: id,
    client_id: id > 0 ? `srv-${id}` : `c${-id}`,
    branch: "prod",
    sender_id: PEER,
    recipient_id: ME,
    text: `m${id}`,
    created_at: "2026-03-01T10:00:00Z",
    ...over,
  };
}

const ids = (list: HeldMessage[]) => list.map((m) => m.message_id);

describe("compareMessages", () => {
  it.each([
    ["confirmed by id", [msg(5), msg(2)], [2, 5]],
    ["confirmed before unconfirmed", [msg(-1), msg(9)], [9, -1]],
    [
      "unconfirmed by time, not by their negative ids",
      [
        msg(-100, { created_at: "2026-03-01T10:00:02Z" }),
        msg(-200, { created_at: "2026-03-01T10:00:01Z" }),
      ],
      [-200, -100],
    ],
    [
      "an unparsable time counts as 0",
      [msg(-1, { created_at: "2026-03-01T10:00:00Z" }), msg(-2, { created_at: "soon" })],
      [-2, -1],
    ],
  ])("%s", (_name, input, expected) => {
    expect(ids([...input].sort(compareMessages))).toEqual(expected);
  });
});

describe("mergeMessage", () => {
  const pending = msg(-5, {
    sender_id: ME,
    recipient_id: PEER,
    client_id: "c-1",
    status: "pending",
  });

  it("the server's copy replaces the pending one by sender and client id, without its status", () => {
    const echo = msg(40, { sender_id: ME, recipient_id: PEER, client_id: "c-1" });
    const out = mergeMessage([msg(3), pending], echo);
    expect(ids(out)).toEqual([3, 40]);
    expect(out[1].status).toBeUndefined();
    // The acknowledgement after the echo leaves one message, sent.
    const acked = mergeMessage(out, { ...echo, status: "sent" });
    expect(acked.map((m) => [m.message_id, m.status])).toEqual([
      [3, undefined],
      [40, "sent"],
    ]);
  });

  it.each([
    [
      "an empty client id matches only by id",
      msg(7, { client_id: "" }),
      [msg(7, { client_id: "" })],
      [7],
    ],
    [
      "an empty client id with a new id is added",
      msg(8, { client_id: "" }),
      [msg(7, { client_id: "" })],
      [7, 8],
    ],
    [
      "the same client id of another sender is another message",
      msg(9, { client_id: "c-1" }),
      [pending],
      [9, -5],
    ],
    [
      "a positive id replaces every copy with it",
      msg(4, { client_id: "x" }),
      [msg(4), msg(4, { client_id: "y" })],
      [4, 4],
    ],
  ])("%s", (_name, m, thread, expected) => {
    const before = JSON.stringify(thread);
    const out = mergeMessage(thread, m);
    expect(ids(out)).toEqual(expected);
    expect(JSON.stringify(thread)).toBe(before);
  });
});

describe("mergeOlderPage", () => {
  it("keeps the page's copy of a repeated id and every unconfirmed message", () => {
    const held = [msg(5, { text: "held" }), msg(6), msg(-1, { sender_id: ME })];
    const page = [msg(4), msg(5, { text: "page" })];
    const out = mergeOlderPage(page, held);
    expect(ids(out)).toEqual([4, 5, 6, -1]);
    expect(out[1].text).toBe("page");
  });
});

describe("markUnconfirmed", () => {
  it("a failed send marks only the copies the server has not confirmed", () => {
    const thread = [
      msg(-3, { sender_id: ME, client_id: "c-1", status: "pending" }),
      msg(12, { sender_id: ME, client_id: "c-1" }),
      msg(-4, { sender_id: ME, client_id: "c-2", status: "pending" }),
      msg(-5, { sender_id: PEER, client_id: "c-1" }),
    ];
    expect(markUnconfirmed(thread, ME, "c-1", "failed").map((m) => m.status)).toEqual([
      "failed",
      undefined,
      "pending",
      undefined,
    ]);
  });
});
