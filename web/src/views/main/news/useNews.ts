import { useCallback, useRef, useState } from "react";
import { TIMEOUTS, errorText, fetchNews, withTimeout } from "../../../bridge";
import type { NewsItem } from "../../../bridge";
import { bannerAfterNewsFailure, bannerAfterNewsSuccess } from "../../../lib/banner";
import type { BannerSink } from "../../../lib/banner";
import { useLatest } from "../../../lib/useLatest";
import { useMountedRef } from "../../../lib/useMountedRef";
import { readableNews } from "./items";
import type { InternalLinkTarget } from "./types";

/**
 * The news list of the main page. The mount load runs at mount and on every language change
 * (an older language's run applies nothing); the refresh is a step of the refresh cycle. Once a
 * load has succeeded, later failures keep the list and raise no banner. The reload after an
 * account change replaces the list quietly. It also holds the internal link (Wiki, Armory)
 * that the in-app browser shows over the page.
 */
export function useNews(lang: string, banner: BannerSink) {
  const { setBanner, setRetrying } = banner;
  const mounted = useMountedRef();
  const langRef = useLatest(lang);
  const [items, setItems] = useState<NewsItem[]>([]);
  const [loaded, setLoaded] = useState(false);
  const [loadedOnce, setLoadedOnceState] = useState(false);
  const loadedOnceRef = useRef(false);
  const mountRun = useRef(0);
  const refreshRef = useRef<() => Promise<void>>(async () => {});

  const request = useCallback((forLang: string) => {
    const { ms, text } = TIMEOUTS.fetchNews;
    return withTimeout(fetchNews(forLang), ms, text);
  }, []);

  const succeed = useCallback(
    (list: unknown) => {
      setItems(readableNews(list));
      loadedOnceRef.current = true;
      setLoadedOnceState(true);
      setBanner(bannerAfterNewsSuccess);
    },
    [setBanner],
  );

  const fail = useCallback(
    (err: unknown) => {
      if (loadedOnceRef.current) return;
      const news = {
        kind: "network_news" as const,
        detail: errorText(err),
        onRetry: () => void refreshRef.current(),
      };
      setBanner((current) => bannerAfterNewsFailure(current, news));
    },
    [setBanner],
  );

  const mountLoad = useCallback(
    async (forLang: string): Promise<void> => {
      const mine = ++mountRun.current;
      const current = () => mounted.current && mountRun.current === mine;
      try {
        const list = await request(forLang);
        if (!current()) return;
        succeed(list);
      } catch (err) {
        if (!current()) return;
        fail(err);
      }
      setLoaded(true);
    },
    [mounted, request, succeed, fail],
  );

  const refresh = useCallback(async (): Promise<void> => {
    try {
      const list = await request(langRef.current);
      if (!mounted.current) return;
      succeed(list);
    } catch (err) {
      if (!mounted.current) return;
      fail(err);
    } finally {
      if (mounted.current) setRetrying(false);
    }
  }, [mounted, langRef, request, succeed, fail, setRetrying]);
  refreshRef.current = refresh;

  // After an account change: the list for the current language, without a time limit, and no
  // word about a failure (the banner and the loaded flags are the other loads' business).
  const reload = useCallback(async (): Promise<void> => {
    try {
      const list = await fetchNews(langRef.current);
      if (mounted.current && list != null) setItems(readableNews(list));
    } catch {
      // The list on screen stays.
    }
  }, [mounted, langRef]);

  // The account change's news answer, read like the others.
  const applyList = useCallback((list: unknown) => setItems(readableNews(list)), []);

  const [linkTarget, setLinkTarget] = useState<InternalLinkTarget | null>(null);
  const closeLink = useCallback(() => setLinkTarget(null), []);

  return {
    items,
    setItems: applyList,
    loaded,
    loadedOnce,
    mountLoad,
    refresh,
    reload,
    linkTarget,
    openLink: setLinkTarget,
    closeLink,
  };
}

export type News = ReturnType<typeof useNews>;
