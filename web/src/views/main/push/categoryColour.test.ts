import { describe, expect, it } from "vitest";
import { categoryColour } from "./categoryColour";

describe("categoryColour", () => {
  it.each<[string | null, string]>([
    ["friend_request", "#CD64FA"],
    ["party_request", "#2AD4B5"],
    ["auction_sold", "#FF6C2D"],
    ["wyrm_tribute", "#FAE464"],
    ["pvp_starting", "#E02D43"],
    ["lottery_win", "#1CD2FE"],
    ["news", "#844acb"],
    [null, "#844acb"],
    ["something_new", "#844acb"],
    ["Friend_Request", "#844acb"], // categories compare exactly
    ["toString", "#844acb"], // not a property of every object
  ])("%s is %s", (category, colour) => {
    expect(categoryColour(category)).toBe(colour);
  });
});
