import { describe, expect, it } from "vitest";
import {
  MAX_SHOWN_TEXT_LENGTH,
  cutToUnits,
  insertAt,
  isSendableText,
  limitEdit,
  makeClientId,
  shownText,
} from "./text";

const EMOJI = "😀"; // two UTF-16 code units

describe("isSendableText", () => {
  it.each([
    ["", false],
    ["a".repeat(200), true],
    ["a".repeat(201), false],
    ["a".repeat(198) + EMOJI, true],
    ["a".repeat(199) + EMOJI, false],
  ])("%#: %s", (text, ok) => {
    expect(isSendableText(text)).toBe(ok);
  });
});

describe("the composer's limit", () => {
  it.each([
    [
      "a cut never splits a surrogate pair",
      () => cutToUnits("a".repeat(199) + EMOJI, 200),
      "a".repeat(199),
    ],
    [
      "typing at the limit adds nothing",
      () => limitEdit("a".repeat(200), "a".repeat(201)).text,
      "a".repeat(200),
    ],
    [
      "an emoji typed at 199 units is refused whole",
      () => limitEdit("a".repeat(199), "a".repeat(199) + EMOJI).text,
      "a".repeat(199),
    ],
    [
      "a paste in the middle is shortened, the end kept",
      () => limitEdit("ab", "a" + "x".repeat(300) + "b", 10).text,
      "a" + "x".repeat(8) + "b",
    ],
    [
      "a pasted run of emoji is cut between pairs",
      () => limitEdit("", EMOJI.repeat(101)).text,
      EMOJI.repeat(100),
    ],
  ])("%s", (_name, run, expected) => {
    expect(run()).toBe(expected);
  });

  it("the caret goes after what was kept of the insertion", () => {
    expect(limitEdit("ab", "a" + "x".repeat(300) + "b", 10).caret).toBe(9);
  });

  it.each([
    ["at the caret, over the selection", "hello world", 6, 11, "hello 🔥", 8],
    ["at the end, up to the limit", "a".repeat(198), 198, 198, "a".repeat(198) + "🔥", 200],
  ])("inserts an emoji %s", (_name, text, start, end, expected, caret) => {
    expect(insertAt(text, start, end, "🔥")).toEqual({ text: expected, caret });
  });

  it("an emoji that would pass the limit is not inserted", () => {
    expect(insertAt("a".repeat(199), 199, 199, "🔥")).toBeNull();
  });
});

it("client ids differ from send to send", () => {
  expect(makeClientId()).not.toBe(makeClientId());
});

describe("shown text", () => {
  const max = MAX_SHOWN_TEXT_LENGTH;
  it.each([
    ["a text within the bound, unchanged", "a".repeat(max), "a".repeat(max)],
    ["one unit beyond, cut with an ellipsis", "a".repeat(max + 1), "a".repeat(max) + "…"],
    [
      "a pair ending at the bound is kept",
      "a".repeat(max - 2) + EMOJI,
      "a".repeat(max - 2) + EMOJI,
    ],
    [
      "a pair across the bound is not split",
      "a".repeat(max - 1) + EMOJI,
      "a".repeat(max - 1) + "…",
    ],
    ["a mebibyte, cut to the bound", "x".repeat(1 << 20), "x".repeat(max) + "…"],
  ])("%s", (_name, text, shown) => {
    expect(shownText(text)).toBe(shown);
  });
});
