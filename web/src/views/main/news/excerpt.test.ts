import { describe, expect, it } from "vitest";
import { excerptOf } from "./excerpt";

describe("excerptOf", () => {
  it.each([
    ["paragraph tags become spaces the trim removes", "<p>Hello</p>", "Hello"],
    ["tags between words keep them apart", "<p>one</p><p>two</p>", "one two"],
    [
      "entities in any letter case",
      "Fish &AMP; chips&nbsp;&Lt;3&gt; &quot;q&quot;",
      'Fish & chips <3> "q"',
    ],
    [
      "entities are replaced in turn, so an escaped one unescapes fully",
      "&amp;lt;b&amp;gt;",
      "<b>",
    ],
    ["white space runs become one space", "a \n\t  b\u00a0\u00a0c", "a b c"],
    ["a lone bracket stays", "3 < 4", "3 < 4"],
    ["empty", "", ""],
  ])("%s", (_name, html, text) => {
    expect(excerptOf(html)).toBe(text);
  });
});
