import { shellOpen } from "../../../bridge";

/**
 * Hands an address to the system's default program. Nothing is shown when that fails: the
 * player clicked a link, and the launcher has nothing better to offer.
 */
export function openExternal(url: string): void {
  shellOpen(url).catch(() => {});
}
