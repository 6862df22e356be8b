import { describe, expect, it } from "vitest";
import { articleDate, cardDate } from "./dates";

describe("news dates", () => {
  it.each([
    ["2026-12-01T12:00:00Z", "Dec 1", "December 1, 2026"],
    ["2026-03-09T12:00:00.250Z", "Mar 9", "March 9, 2026"],
    ["soon", "", "soon"],
    ["", "", ""],
  ])("%j", (text, card, article) => {
    expect(cardDate(text, "en-US")).toBe(card);
    expect(articleDate(text, "en-US")).toBe(article);
  });
});
