import { useCallback, useMemo, useState } from "react";
import type { Banner } from "../../lib/banner";

/** The banner over the main page and whether its Retry is under way. */
export function useBanner() {
  const [banner, setBanner] = useState<Banner | null>(null);
  const [retrying, setRetrying] = useState(false);
  const dismiss = useCallback(() => setBanner(null), []);
  // The banner the error banner sees: its Retry marks retrying first; the check it runs clears
  // the mark when it ends.
  const shown = useMemo<Banner | null>(
    () =>
      banner && {
        ...banner,
        onRetry: () => {
          setRetrying(true);
          banner.onRetry();
        },
      },
    [banner],
  );
  return { banner, shown, retrying, setBanner, setRetrying, dismiss };
}

export type BannerState = ReturnType<typeof useBanner>;
