// What every part of the chat engine checks before it applies an answer: the page is still
// mounted and the signed-in account's state has not been cleared since the request went out.
import { useCallback, useMemo, useRef } from "react";
import type { MutableRefObject } from "react";
import { useMountedRef } from "../../../lib/useMountedRef";

export interface AccountScope {
  mounted: MutableRefObject<boolean>;
  /** The scope a request is made in; hand it to `current` when the answer arrives. */
  now(): number;
  /** The page is mounted and the account's state has not been cleared since `at`. */
  current(at: number): boolean;
  /** The account's state is cleared: answers asked for before apply nothing. */
  end(): void;
}

export function useAccountScope(): AccountScope {
  const mounted = useMountedRef();
  const epoch = useRef(0);
  const now = useCallback(() => epoch.current, []);
  const current = useCallback((at: number) => mounted.current && epoch.current === at, [mounted]);
  const end = useCallback(() => {
    epoch.current++;
  }, []);
  return useMemo(() => ({ mounted, now, current, end }), [mounted, now, current, end]);
}

/**
 * Orders the requests of one kind: only the answer to the newest request is applied, so two
 * refreshes that cross (the older answer landing last) cannot put an old list back.
 */
export function useNewestRequest(): () => () => boolean {
  const issued = useRef(0);
  return useCallback(() => {
    const mine = ++issued.current;
    return () => issued.current === mine;
  }, []);
}
