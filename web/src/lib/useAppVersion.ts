import { useEffect, useState } from "react";
import { earlyOutcome, getAppVersion } from "../bridge";

/** The launcher's version as far as it is known: not yet, known, or the read failed. */
export type AppVersion = { known: false } | { known: true; version: string | null };

const UNKNOWN: AppVersion = { known: false };

function versionOf(answer: unknown): AppVersion {
  return { known: true, version: typeof answer === "string" ? answer : null };
}

/** How the first-frame read of the version ended, when it has. */
function earlyVersion(): AppVersion {
  const outcome = earlyOutcome("plugin:app|version");
  if (!outcome) return UNKNOWN;
  return outcome.ok ? versionOf(outcome.value) : { known: true, version: null };
}

/**
 * The launcher's version, asked once when the caller mounts. It starts from the answer the
 * page's first-frame read already has; a failure, or an answer that is not a text, leaves the
 * version null.
 */
export function useAppVersion(): AppVersion {
  const [version, setVersion] = useState(earlyVersion);
  useEffect(() => {
    let live = true;
    getAppVersion().then(
      (answer) => {
        if (live) setVersion((was) => (was.known ? was : versionOf(answer)));
      },
      () => {
        if (live) setVersion((was) => (was.known ? was : { known: true, version: null }));
      },
    );
    return () => {
      live = false;
    };
  }, []);
  return version;
}
