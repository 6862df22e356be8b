import type { Branch } from "../../../bridge";

/** The back end's phrase for a refused e-mail and password. */
const INVALID_CREDENTIALS = "invalid email or password";

/**
 * Whether a failed sign-in gets the branch's own explanation instead of the back end's text:
 * on every branch but Live, a refused e-mail and password most often means the account lives
 * on another server.
 */
export function isBranchCredentialError(branch: Branch, text: string): boolean {
  return branch !== "prod" && text.toLowerCase().includes(INVALID_CREDENTIALS);
}
