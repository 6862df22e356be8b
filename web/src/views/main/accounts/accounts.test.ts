import { describe, expect, it } from "vitest";
import type { Branch } from "../../../bridge";
import { displayName, hasNickname } from "./displayName";
import { isBranchCredentialError } from "./loginError";

describe("displayName", () => {
  it.each<[string | null, string, boolean]>([
    ["Aster", "Aster", true],
    ["  Aster  ", "Aster", true],
    [null, "#1234", false],
    ["", "#1234", false],
    ["   ", "#1234", false],
  ])("nickname %j shows %j", (nickname, shown, own) => {
    const account = { player_id: 1234, nickname };
    expect(displayName(account)).toBe(shown);
    expect(hasNickname(account)).toBe(own);
  });
});

describe("isBranchCredentialError", () => {
  it.each<[Branch, string, boolean]>([
    ["prod", "invalid email or password", false],
    ["test", "invalid email or password", true],
    ["dev", "Invalid Email Or Password", true],
    ["test", "login failed: INVALID EMAIL OR PASSWORD (401)", true],
    ["dev", "HTTP error: connection refused", false],
    ["test", "invalid email", false],
  ])("%s, %j: %s", (branch, text, mapped) => {
    expect(isBranchCredentialError(branch, text)).toBe(mapped);
  });
});
