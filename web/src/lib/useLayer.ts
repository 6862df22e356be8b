import { useEffect } from "react";
import type { RefObject } from "react";
import { useLatest } from "./useLatest";

/**
 * The one stack of open layers of the main page: dialogs, drawers, panels, menus and the in-app
 * browser, the newest last. Only the top one answers Escape and keeps the focus inside itself,
 * so a key never closes two layers at once and Tab never wanders under the top layer.
 */
interface OpenLayer {
  container: RefObject<HTMLElement>;
  options: RefObject<LayerOptions>;
}

const stack: OpenLayer[] = [];

const FOCUSABLE =
  'a[href], button:not([disabled]), input:not([disabled]), select:not([disabled]), textarea:not([disabled]), iframe, [tabindex]:not([tabindex="-1"])';

/**
 * Marks an element that only catches the focus on its way out of a layer (after a frame, whose
 * inside the page's keys never see); it is no stop of its own for Tab.
 */
export const FOCUS_GUARD = "data-focus-guard";

function focusables(container: HTMLElement): HTMLElement[] {
  return [...container.querySelectorAll<HTMLElement>(FOCUSABLE)].filter(
    (el) => el.getClientRects().length > 0 && !el.hasAttribute(FOCUS_GUARD),
  );
}

export interface LayerOptions {
  /** Called on Escape while this layer is the top one; without it Escape does nothing. */
  onEscape?: () => void;
  /** Closes the layer outright (dismissLayers); onEscape when absent. */
  onDismiss?: () => void;
  /** A name that dismissLayers can spare. */
  name?: string;
  /** Arrow keys move between the container's elements of this role (menus). */
  arrowRole?: string;
  /**
   * Where focus goes when the layer opens: the first focusable element when absent, the
   * container itself when it holds none, nowhere for "none" (the layer moves it itself).
   */
  initialFocus?: RefObject<HTMLElement> | "none";
  /**
   * Called on a mouse press outside the container and `toggle` (the button that opens and
   * closes the layer, whose own click does that).
   */
  onPressOutside?: () => void;
  toggle?: RefObject<HTMLElement>;
}

/**
 * Closes every open layer, the top one first, except those named `spare`: what opens next (a
 * conversation from a chat toast) is then not drawn under a dialog the player can no longer
 * leave in the expected way.
 */
export function dismissLayers(spare?: string): void {
  for (const layer of [...stack].reverse()) {
    const options = layer.options.current;
    if (!options || (spare !== undefined && options.name === spare)) continue;
    (options.onDismiss ?? options.onEscape)?.();
  }
}

function isTop(layer: OpenLayer): boolean {
  return stack[stack.length - 1] === layer;
}

/**
 * While `open`: the layer takes the focus, Tab and Shift+Tab cycle inside `container` (focus
 * that leaves it another way is brought back), Escape reaches the top layer only, and on
 * closing the focus goes back to the element that had it when the layer opened (unless the
 * player has put it somewhere else meanwhile).
 */
export function useLayer(open: boolean, container: RefObject<HTMLElement>, options: LayerOptions) {
  const latest = useLatest(options);
  useEffect(() => {
    if (!open) return;
    const layer: OpenLayer = { container, options: latest };
    stack.push(layer);
    const opener = document.activeElement instanceof HTMLElement ? document.activeElement : null;
    const box = container.current;
    const initial = latest.current.initialFocus;
    if (initial !== "none") {
      const first = initial?.current ?? (box ? focusables(box)[0] : undefined);
      (first ?? box)?.focus();
    }

    const onKey = (e: KeyboardEvent) => {
      if (!isTop(layer)) return;
      const el = container.current;
      if (e.key === "Escape") {
        e.preventDefault();
        e.stopPropagation();
        latest.current.onEscape?.();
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
    // Focus that lands outside the top layer (tabbing out of a frame inside it, a script, a
    // click on the page below a menu) goes back into it.
    const onFocusIn = (e: FocusEvent) => {
      const el = container.current;
      if (!isTop(layer) || !el || !(e.target instanceof Node) || el.contains(e.target)) return;
      if (latest.current.onPressOutside) return;
      (focusables(el)[0] ?? el).focus();
    };
    const onPress = (e: MouseEvent) => {
      const { onPressOutside, toggle } = latest.current;
      if (!onPressOutside || !(e.target instanceof Node)) return;
      if (container.current?.contains(e.target) || toggle?.current?.contains(e.target)) return;
      onPressOutside();
    };
    // Capture on the window: the top layer sees the key before any listener of a layer below.
    window.addEventListener("keydown", onKey, true);
    document.addEventListener("focusin", onFocusIn, true);
    document.addEventListener("mousedown", onPress, true);
    return () => {
      window.removeEventListener("keydown", onKey, true);
      document.removeEventListener("focusin", onFocusIn, true);
      document.removeEventListener("mousedown", onPress, true);
      stack.splice(stack.indexOf(layer), 1);
      const active = document.activeElement;
      const focusLost = active === null || active === document.body || !!box?.contains(active);
      if (focusLost && opener?.isConnected) opener.focus();
    };
  }, [open, container, latest]);
}
