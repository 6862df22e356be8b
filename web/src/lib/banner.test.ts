import { describe, expect, it } from "vitest";
import {
  bannerAfterNewsFailure,
  bannerAfterNewsSuccess,
  bannerAfterStatusAnswer,
  errorKindOf,
} from "./banner";
import type { Banner, BannerKind } from "./banner";

describe("errorKindOf", () => {
  it.each([
    ["branch token rejected: server returned 401", "branch_unauthorized"],
    ["manifest: branch not configured on the server", "branch_not_configured"],
    // First match wins.
    ["branch not configured; branch token rejected", "branch_unauthorized"],
    // Letter case counts: only the back end's own wording selects a branch message.
    ["Branch token rejected", "network_status"],
    ["BRANCH NOT CONFIGURED", "network_status"],
    ["Status check timed out", "network_status"],
    ["HTTP error: 502 Bad Gateway", "network_status"],
    ["", "network_status"],
  ])("%j -> %s", (text, kind) => {
    expect(errorKindOf(text)).toBe(kind);
  });
});

const banner = (kind: BannerKind): Banner => ({ kind, detail: kind, onRetry: () => {} });

describe("banner rules", () => {
  const kinds: (BannerKind | null)[] = [
    null,
    "network_status",
    "branch_unauthorized",
    "branch_not_configured",
    "network_news",
  ];
  const news = banner("network_news");

  it.each(kinds)("from %s", (from) => {
    const current = from && banner(from);
    // A good status answer clears every banner but the news one.
    expect(bannerAfterStatusAnswer(current)).toBe(from === "network_news" ? current : null);
    // A failed news load gives way only to the status banner that is already up.
    expect(bannerAfterNewsFailure(current, news)).toBe(from === "network_status" ? current : news);
    // A good news load clears only the news banner.
    expect(bannerAfterNewsSuccess(current)).toBe(from === "network_news" ? null : current);
  });
});
