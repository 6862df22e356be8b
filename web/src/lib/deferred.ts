// Parts of a view that its first frame never shows (closed dialogs, drawers and panels) are
// scripts of their own: the page neither fetches nor runs their code before its first frame.
// Each part's code comes in on its first use or once the page is idle after its first frame,
// whichever comes first.
import { createElement, useEffect, useSyncExternalStore } from "react";
import type { ComponentType, ReactElement } from "react";

export interface DeferredPart<P> {
  /**
   * Draws the part with `props` once its code is in. Until then it draws nothing, and asks for
   * the code as soon as `needed(props)` holds (the layer is opened): it shows when the code is in.
   */
  Part: (props: P) => ReactElement | null;
  /** Fetches the part's code now; resolves once it is in. */
  preload: () => Promise<void>;
}

const everyPart: (() => Promise<void>)[] = [];

/**
 * A part whose component `load` fetches. `needed` says from the props whether the part shows
 * anything; a part whose code is in is always drawn, open or closed, as if it had been there
 * from the start.
 */
export function deferredPart<P extends object>(
  load: () => Promise<ComponentType<P>>,
  needed: (props: P) => boolean,
): DeferredPart<P> {
  let component: ComponentType<P> | null = null;
  let pending: Promise<void> | null = null;
  const listeners = new Set<() => void>();

  const preload = (): Promise<void> => {
    if (component) return Promise.resolve();
    pending ??= load().then(
      (loaded) => {
        component = loaded;
        for (const listener of listeners) listener();
      },
      (err: unknown) => {
        // Asked for again at the next use.
        pending = null;
        throw err;
      },
    );
    return pending;
  };
  const subscribe = (listener: () => void) => {
    listeners.add(listener);
    return () => {
      listeners.delete(listener);
    };
  };
  const current = () => component;

  function Part(props: P): ReactElement | null {
    const Loaded = useSyncExternalStore(subscribe, current);
    const wanted = Loaded === null && needed(props);
    useEffect(() => {
      if (wanted)
        preload().catch((err: unknown) =>
          console.error("a part of the page could not be loaded", err),
        );
    }, [wanted]);
    return Loaded ? createElement(Loaded, props) : null;
  }

  everyPart.push(preload);
  return { Part, preload };
}

/**
 * Once the page has drawn its first frame and is idle, fetches the code of every deferred part
 * not yet in, one part at a time.
 */
export function useDeferredPartsWhenIdle(): void {
  useEffect(() => {
    let cancelled = false;
    let frame = 0;
    let cancelIdle = () => {};
    // Web views without idle callbacks take the next task instead.
    const whenIdle = (run: () => void) => {
      if (typeof window.requestIdleCallback === "function") {
        const id = window.requestIdleCallback(run);
        cancelIdle = () => window.cancelIdleCallback(id);
      } else {
        const id = window.setTimeout(run, 0);
        cancelIdle = () => window.clearTimeout(id);
      }
    };
    const next = (i: number) => {
      if (cancelled || i >= everyPart.length) return;
      everyPart[i]().then(
        () => whenIdle(() => next(i + 1)),
        () => whenIdle(() => next(i + 1)),
      );
    };
    // Two frames: the first frame with this view has been drawn by then.
    frame = requestAnimationFrame(() => {
      frame = requestAnimationFrame(() => whenIdle(() => next(0)));
    });
    return () => {
      cancelled = true;
      cancelAnimationFrame(frame);
      cancelIdle();
    };
  }, []);
}
