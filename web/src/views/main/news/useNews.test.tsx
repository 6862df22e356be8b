import { act, renderHook } from "@testing-library/react";
import { useCallback, useRef } from "react";
import { describe, expect, it } from "vitest";
import { useFakeBackend } from "../../../../tests/unit/fake";
import type { Banner } from "../../../lib/banner";
import { useNews } from "./useNews";

/** Lets answered promises settle inside React's act. */
const settle = () => act(async () => {});

const item = (id: number, title: string) => ({
  id,
  title,
  content_html: "",
  image_path: null,
  created_at: "2026-12-01T12:00:00Z",
});

function useNewsWithBanner(lang: string, initial: Banner | null = null) {
  const banner = useRef<Banner | null>(initial);
  const setBanner = useCallback((next: Banner | null | ((b: Banner | null) => Banner | null)) => {
    banner.current = typeof next === "function" ? next(banner.current) : next;
  }, []);
  const setRetrying = useCallback(() => {}, []);
  const news = useNews(lang, { setBanner, setRetrying });
  return { news, banner: () => banner.current };
}

describe("news loads", () => {
  it.each<[string, (fake: ReturnType<typeof useFakeBackend>) => void]>([
    ["answers", (fake) => fake.release("fetch_news", [item(1, "English")])],
    ["fails", (fake) => fake.fail("fetch_news", "HTTP error: 500")],
  ])(
    "a mount load overtaken by a language change that %s late applies nothing",
    async (_how, settleLate) => {
      const fake = useFakeBackend({ hold: ["fetch_news"] });
      const { result, rerender } = renderHook(({ lang }) => useNewsWithBanner(lang), {
        initialProps: { lang: "en" },
      });
      act(() => void result.current.news.mountLoad("en"));
      rerender({ lang: "de" });
      fake.setHold("fetch_news", false);
      fake.setAnswer("fetch_news", [item(2, "Deutsch")]);
      await act(() => result.current.news.mountLoad("de"));
      expect(fake.calls.map((c) => c.args)).toEqual([{ lang: "en" }, { lang: "de" }]);
      settleLate(fake);
      await settle();
      expect(result.current.news.items.map((i) => i.title)).toEqual(["Deutsch"]);
      expect(result.current.news.loaded).toBe(true);
      expect(result.current.banner()).toBeNull();
    },
  );

  it("the account-change reload replaces the list without touching the banner or the flags", async () => {
    const status: Banner = { kind: "network_status", detail: "x", onRetry: () => {} };
    const fake = useFakeBackend({ rejections: { fetch_news: "HTTP error: 500" } });
    const { result } = renderHook(() => useNewsWithBanner("en", status));
    await act(() => result.current.news.reload());
    expect(result.current.news.items).toEqual([]);
    expect(result.current.banner()).toBe(status);
    fake.setAnswer("fetch_news", [item(1, "After sign-in")]);
    await act(() => result.current.news.reload());
    expect(result.current.news.items.map((i) => i.title)).toEqual(["After sign-in"]);
    expect(result.current.news.loaded).toBe(false);
    expect(result.current.news.loadedOnce).toBe(false);
    expect(result.current.banner()).toBe(status);
    // Without a time limit, and with no word when it fails: the list stays.
    fake.setRejection("fetch_news", "HTTP error: 502");
    await act(() => result.current.news.reload());
    expect(result.current.news.items.map((i) => i.title)).toEqual(["After sign-in"]);
  });
});
