// The error banner above the main page: one at a time, chosen by the failure's text.
import type { Dispatch, SetStateAction } from "react";

export type BannerKind =
  "network_status" | "branch_unauthorized" | "branch_not_configured" | "network_news";

export interface Banner {
  kind: BannerKind;
  /** The failure text shown after the kind's message; may be empty. */
  detail: string;
  /** What the Retry button runs: the status check or the news refresh. */
  onRetry: () => void;
}

/**
 * The banner kind of a failure text. The release-manifest errors of a test or dev branch carry
 * these two phrases (compared exactly, letter case included); everything else, time-outs
 * included, is a plain connection problem.
 */
export function errorKindOf(text: string): Exclude<BannerKind, "network_news"> {
  if (text.includes("branch token rejected")) return "branch_unauthorized";
  if (text.includes("branch not configured")) return "branch_not_configured";
  return "network_status";
}

/** After a status answer that is not a network error: a news banner stays, any other goes. */
export function bannerAfterStatusAnswer(current: Banner | null): Banner | null {
  return current?.kind === "network_news" ? current : null;
}

/**
 * After a failed news load (before any load has succeeded): the status banner stays, since it
 * already says the servers are unreachable; any other banner gives way to the news banner.
 */
export function bannerAfterNewsFailure(current: Banner | null, news: Banner): Banner {
  return current?.kind === "network_status" ? current : news;
}

/** After a successful news load: only a news banner is cleared. */
export function bannerAfterNewsSuccess(current: Banner | null): Banner | null {
  return current?.kind === "network_news" ? null : current;
}

/**
 * What a check that may raise the banner is handed: the banner's setter, and the Retry mark
 * that the check clears when it ends.
 */
export interface BannerSink {
  setBanner: Dispatch<SetStateAction<Banner | null>>;
  setRetrying: (retrying: boolean) => void;
}
