import { useRef } from "react";
import type { MutableRefObject } from "react";

/** A reference that always holds the latest value, for listeners registered once. */
export function useLatest<T>(value: T): MutableRefObject<T> {
  const ref = useRef(value);
  ref.current = value;
  return ref;
}
