import { useCallback, useEffect, useLayoutEffect, useRef, useState } from "react";
import { focusMainFromToast, hideToastWindow, showToastWindow } from "../../bridge";
import type { ToastPayload } from "../../bridge";
import { observeSize } from "../../lib/observeSize";
import { ToastCard } from "./ToastCard";
import type { ToastEntry } from "./ToastCard";
import { startToastHandshake } from "./handshake";

/** Cards kept at once; a fourth drops the oldest at once, without its exit. */
export const STACK_LIMIT = 3;
/** From the stack becoming empty to asking the back end to hide the window. */
export const HIDE_DELAY_MS = 300;

const ignore = () => {};

/** Keeps the page's root see-through while the toast view is up. */
function useTransparentPage() {
  useEffect(() => {
    const html = document.documentElement;
    const body = document.body;
    const before = { html: html.style.background, body: body.style.background };
    html.style.background = "transparent";
    body.style.background = "transparent";
    // The slide moves cards past the window's right edge: no scroll bar may appear for it.
    body.style.overflow = "hidden";
    return () => {
      html.style.background = before.html;
      body.style.background = before.body;
    };
  }, []);
}

/**
 * Sizes the window to the stack: measured before the browser paints whenever the number of
 * cards changes, and again whenever the container's size changes until the number changes.
 */
function useWindowFitsStack(container: React.RefObject<HTMLDivElement>, count: number) {
  useLayoutEffect(() => {
    const el = container.current;
    if (count < 1 || !el) return;
    let last = "";
    const report = () => {
      const width = el.offsetWidth;
      const height = el.offsetHeight;
      const size = `${width}x${height}`;
      // The observer's first notice repeats the measurement just made.
      if (width === 0 || height === 0 || size === last) return;
      last = size;
      showToastWindow(width, height).catch(ignore);
    };
    return observeSize(el, report);
  }, [container, count]);
}

/**
 * The toast window's page: up to three cards at the bottom right, newest at the bottom. The
 * back end hands over the toasts it queued before this page was ready, then sends each new one.
 */
export function ToastView() {
  const [stack, setStack] = useState<ToastEntry[]>([]);
  const [ready, setReady] = useState(false);
  const nextKey = useRef(0);
  const container = useRef<HTMLDivElement>(null);

  const push = useCallback((payloads: ToastPayload[]) => {
    if (payloads.length === 0) return;
    const added = payloads.map((p) => ({ ...p, key: nextKey.current++ }));
    setStack((prev) => [...prev, ...added].slice(-STACK_LIMIT));
  }, []);

  useTransparentPage();
  useEffect(() => startToastHandshake(push, () => setReady(true)), [push]);
  useWindowFitsStack(container, stack.length);

  const empty = stack.length === 0;
  // Started in the commit that shows the empty stack, so the delay counts from that frame.
  useLayoutEffect(() => {
    // Until the hand-shake has ended the back end may still hand over toasts: no hide before.
    if (!ready || !empty) return;
    const timer = window.setTimeout(() => hideToastWindow().catch(ignore), HIDE_DELAY_MS);
    return () => window.clearTimeout(timer);
  }, [ready, empty]);

  const remove = useCallback((key: number) => {
    setStack((prev) => prev.filter((t) => t.key !== key));
  }, []);

  const open = useCallback((toast: ToastEntry) => {
    focusMainFromToast(toast.peer_id ?? null).catch(ignore);
    setStack([]);
  }, []);

  return (
    <div data-view="toast" data-ready={ready}>
      <div
        ref={container}
        className="fixed bottom-0 right-0 flex flex-col items-end gap-[10px] p-3"
        data-testid="toast-stack"
      >
        {stack.map((t) => (
          <ToastCard key={t.key} toast={t} onClick={open} onDone={remove} />
        ))}
      </div>
    </div>
  );
}
