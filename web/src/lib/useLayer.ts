import { useEffect } from "react";
import type { RefObject } from "react";
import { useLatest } from "./useLatest";

// The open layers (dialogs, menus, pop-over panels), the newest last. Only the top one answers
// Escape and keeps Tab inside itself, so a key never closes two layers at once.
const stack: object[] = [];

const FOCUSABLE =
  'button:not([disabled]), [href], input:not([disabled]), select:not([disabled]), textarea:not([disabled]), [tabindex]:not([tabindex="-1"])';

function focusables(container: HTMLElement): HTMLElement[] {
  return [...container.querySelectorAll<HTMLElement>(FOCUSABLE)].filter(
    (el) => el.getClientRects().length > 0,
  );
}

export interface LayerOptions {
  /** Called on Escape while this layer is the top one. */
  onEscape: () => void;
  /** Arrow keys move between the container's elements of this role (menus). */
  arrowRole?: string;
  /** Where focus goes when the layer opens; the first focusable element when absent. */
  initialFocus?: RefObject<HTMLElement>;
  /**
   * Called on a mouse press outside the container and `toggle` (the button that opens and
   * closes the layer, whose own click does that).
   */
  onPressOutside?: () => void;
  toggle?: RefObject<HTMLElement>;
}

/**
 * While `open`: the layer takes the focus, Tab and Shift+Tab cycle inside `container`, Escape
 * closes the top layer only, and on closing the focus goes back to the element that had it when
 * the layer opened (unless the player has put it somewhere else meanwhile).
 */
export function useLayer(open: boolean, container: RefObject<HTMLElement>, options: LayerOptions) {
  const latest = useLatest(options);
  useEffect(() => {
    if (!open) return;
    const token = {};
    stack.push(token);
    const opener = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    const box = container.current;
    const first = latest.current.initialFocus?.current ?? (box ? focusables(box)[0] : undefined);
    (first ?? box)?.focus();

    const onKey = (e: KeyboardEvent) => {
      if (stack[stack.length - 1] !== token) return;
      const el = container.current;
      if (e.key === "Escape") {
        e.preventDefault();
        e.stopPropagation();
        latest.current.onEscape();
        return;
      }
      if (!el) return;
      const role = latest.current.arrowRole;
      if (role && (e.key === "ArrowDown" || e.key === "ArrowUp")) {
        const items = focusables(el).filter((item) => item.getAttribute("role") === role);
        if (items.length === 0) return;
        e.preventDefault();
        const at = items.indexOf(document.activeElement as HTMLElement);
        const step = e.key === "ArrowDown" ? 1 : -1;
        items[(at + step + items.length) % items.length].focus();
        return;
      }
      if (e.key !== "Tab") return;
      const items = focusables(el);
      if (items.length === 0) {
        e.preventDefault();
        el.focus();
        return;
      }
      const active = document.activeElement;
      const last = items[items.length - 1];
      if (e.shiftKey && (active === items[0] || !el.contains(active))) {
        e.preventDefault();
        last.focus();
      } else if (!e.shiftKey && (active === last || !el.contains(active))) {
        e.preventDefault();
        items[0].focus();
      }
    };
    const onPress = (e: MouseEvent) => {
      const { onPressOutside, toggle } = latest.current;
      if (!onPressOutside || !(e.target instanceof Node)) return;
      if (container.current?.contains(e.target) || toggle?.current?.contains(e.target)) return;
      onPressOutside();
    };
    // Capture on the window: the top layer sees the key before any listener of a layer below.
    window.addEventListener("keydown", onKey, true);
    document.addEventListener("mousedown", onPress, true);
    return () => {
      window.removeEventListener("keydown", onKey, true);
      document.removeEventListener("mousedown", onPress, true);
      stack.splice(stack.indexOf(token), 1);
      const active = document.activeElement;
      const focusLost = active === null || active === document.body || !!box?.contains(active);
      if (focusLost && opener?.isConnected) opener.focus();
    };
  }, [open, container, latest]);
}
