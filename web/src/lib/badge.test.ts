import { describe, expect, it } from "vitest";
import { badgeText } from "./badge";

describe("badgeText", () => {
  it.each([
    [1, "1"],
    [99, "99"],
    [100, "99+"],
  ])("badge %d -> %s", (n, text) => {
    expect(badgeText(n)).toBe(text);
  });
});
