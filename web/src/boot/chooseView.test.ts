import { describe, expect, it } from "vitest";
import { chooseView } from "./chooseView";

describe("chooseView", () => {
  it.each([
    ["", "", "main"],
    ["?view=toast", "", "toast"],
    ["?a=1&view=toast", "", "toast"],
    ["?view=toaster", "", "main"],
    ["?view=Toast", "", "main"],
    ["?xview=toast", "", "main"],
    ["", "#toast", "toast"],
    ["", "#/popup-toast-1", "toast"],
    ["", "#main", "main"],
  ])("search %j hash %j -> %s", (search, hash, view) => {
    expect(chooseView({ search, hash })).toBe(view);
  });
});
