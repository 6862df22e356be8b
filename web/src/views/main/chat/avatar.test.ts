import { expect, it } from "vitest";
import { avatarColour, avatarInitials } from "./avatar";

it.each([
  ["Ada Lovelace", 1, "AL"],
  ["  aster  ", 1, "AS"],
  ["élan vital extra", 1, "ÉV"],
  ["😀x", 1, "😀X"],
  [null, 1002, "02"],
  ["", 7, "7"],
  [null, -345, "45"],
])("initials of %s (%d)", (name, id, expected) => {
  expect(avatarInitials(name, id, "en")).toBe(expected);
});

it.each([
  [0, "#844acb"],
  [9, "#1CD2FE"],
  [-7, "#5b8cff"],
  [15.9, "#5b8cff"],
])("colour of %d", (id, colour) => {
  expect(avatarColour(id)).toBe(colour);
});
