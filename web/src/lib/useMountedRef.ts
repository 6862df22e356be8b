import { useEffect, useRef } from "react";
import type { MutableRefObject } from "react";

/**
 * True while the component is mounted. Answers of the back end that arrive after the unmount
 * check it and apply nothing.
 */
export function useMountedRef(): MutableRefObject<boolean> {
  const mounted = useRef(false);
  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
    };
  }, []);
  return mounted;
}
