import { useEffect } from "react";
import type { RefObject } from "react";

const FOCUSABLE =
  'a[href], button:not([disabled]), input:not([disabled]), select:not([disabled]), textarea:not([disabled]), [tabindex]:not([tabindex="-1"])';

// Open layers, the newest last: only the top one keeps Tab to itself, so the unlock dialog over
// the drawer is not fought over by the drawer's trap.
const layers: HTMLElement[] = [];

function focusables(container: HTMLElement): HTMLElement[] {
  return Array.from(container.querySelectorAll<HTMLElement>(FOCUSABLE)).filter(
    (el) => el.getClientRects().length > 0,
  );
}

/**
 * While `active`, Tab and Shift+Tab cycle inside `container`; `initialFocus` (default: the first
 * focusable element) takes the focus when it becomes active, unless it is "none". When it ends,
 * the focus goes back to where it was before, provided it is still inside the layer or nowhere.
 */
export function useFocusTrap(
  container: RefObject<HTMLElement>,
  active: boolean,
  initialFocus: "first" | "none" = "first",
): void {
  useEffect(() => {
    const root = container.current;
    if (!active || !root) return;
    const before = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    layers.push(root);
    if (initialFocus === "first") focusables(root)[0]?.focus();

    const onKey = (e: KeyboardEvent) => {
      if (e.key !== "Tab" || layers[layers.length - 1] !== root) return;
      const items = focusables(root);
      if (items.length === 0) {
        e.preventDefault();
        return;
      }
      const first = items[0];
      const last = items[items.length - 1];
      const current = document.activeElement;
      if (!(current instanceof Node) || !root.contains(current)) {
        e.preventDefault();
        (e.shiftKey ? last : first).focus();
      } else if (e.shiftKey && current === first) {
        e.preventDefault();
        last.focus();
      } else if (!e.shiftKey && current === last) {
        e.preventDefault();
        first.focus();
      }
    };
    document.addEventListener("keydown", onKey);
    return () => {
      document.removeEventListener("keydown", onKey);
      layers.splice(layers.indexOf(root), 1);
      const now = document.activeElement;
      const lost = now === null || now === document.body || root.contains(now);
      if (lost && before?.isConnected) before.focus();
    };
  }, [container, active, initialFocus]);
}
