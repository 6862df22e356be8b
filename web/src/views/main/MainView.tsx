import { useCallback, useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { getPlaytimeStats, subscribe, trackLauncherEvent } from "../../bridge";
import type { AccountListEntry, AccountSummary, PushFeedItem } from "../../bridge";
import { VersionFooter } from "../../components/VersionFooter";
import { baseLanguage } from "../../i18n";
import { LoginDialog } from "./accounts/LoginDialog";
import { ChatPanel } from "./chat/ChatPanel";
import { IDLE_CHAT_ENGINE } from "./chat/engine";
import { ErrorBanner } from "./ErrorBanner";
import { Header } from "./Header";
import { HeroCard } from "./hero/HeroCard";
import { LauncherUpdateScreen } from "./LauncherUpdateScreen";
import { ExploreTiles } from "./news/ExploreTiles";
import { InAppBrowser } from "./news/InAppBrowser";
import { NewsSection } from "./news/NewsSection";
import type { InternalLinkTarget } from "./news/types";
import { ChannelSelector } from "./settings/ChannelSelector";
import { SettingsDrawer } from "./settings/SettingsDrawer";
import { mergeFeed, unreadCount } from "./state/feed";
import { ToastBar } from "./ToastBar";
import { useAutoFit } from "./state/useAutoFit";
import { useBanner } from "./state/useBanner";
import { accountsAvailable, chatEligible, useDevState } from "./state/useDevState";
import { useGameActions } from "./state/useGameActions";
import { useLauncherUpdate } from "./state/useLauncherUpdate";
import { useLatest, useMountedRef } from "./state/useMounted";
import { useNews } from "./state/useNews";
import { useRefreshCycle } from "./state/useRefreshCycle";
import { useServerStatus } from "./state/useServerStatus";
import { useStatusCheck } from "./state/useStatusCheck";
import { useToast } from "./state/useToast";

/**
 * The main window's root view. It owns the state that more than one part of the page shares,
 * starts the page's work in a fixed order when it mounts (children first, then the effects
 * below in the order written), and lays out the header, the main column and the layers above
 * it, or, while a mandatory launcher update installs, the update screen alone.
 */
export function MainView() {
  const { t, i18n } = useTranslation();
  const lang = baseLanguage(i18n.language);
  const mounted = useMountedRef();

  const toast = useToast();
  const bannerState = useBanner();
  const dev = useDevState();
  const statusCheck = useStatusCheck(bannerState);
  const launcher = useLauncherUpdate(toast.show);
  const game = useGameActions({ showToast: toast.show, runStatusCheck: statusCheck.run, t });
  const news = useNews(lang, bannerState);

  const [settingsOpen, setSettingsOpen] = useState(false);
  const [loginOpen, setLoginOpen] = useState(false);
  const [chatOpen, setChatOpen] = useState(false);
  const [chatPulse, setChatPulse] = useState(false);
  const [overlayTarget, setOverlayTarget] = useState<InternalLinkTarget | null>(null);
  const [currentAccount] = useState<AccountSummary | null>(null);
  const [savedAccounts] = useState<AccountListEntry[]>([]);
  const [feed, setFeed] = useState<PushFeedItem[]>([]);
  const [readMark] = useState(0);
  const chat = IDLE_CHAT_ENGINE;

  const accountAvailable = accountsAvailable(dev.branch);
  const chatAvailable = chatEligible(dev.branch, dev.devModeAvailable, dev.devModeUnlocked);

  // Telemetry, the developer state, the status check and the launcher update check.
  const { load: loadDevState } = dev;
  const { run: runStatusCheck } = statusCheck;
  const { check: checkLauncherUpdate, apply: applyLauncherUpdate } = launcher;
  useEffect(() => {
    trackLauncherEvent("open").catch(() => {});
    void loadDevState();
    void runStatusCheck();
    void checkLauncherUpdate();
  }, [loadDevState, runStatusCheck, checkLauncherUpdate]);

  // The server status poll, again from the start for every branch.
  const server = useServerStatus(dev.branch);

  // The refresh cycle's timer and its focus and visibility handler.
  const refreshChecks = useLatest([runStatusCheck, news.refresh, checkLauncherUpdate] as const);
  const refreshStep = useRefreshCycle(refreshChecks, game.flagsRef);

  // The news for the interface language, at mount and whenever the language changes.
  const { mountLoad: loadNews } = news;
  useEffect(() => {
    void loadNews(lang);
  }, [lang, loadNews]);

  // The main view's events. Handlers are read through a reference: registered once, they
  // always see the current state.
  const handlers = useLatest({
    onUpdateProgress: game.setUpdateProgress,
    onGameExited: game.onGameExited,
    onLauncherUpdateProgress: launcher.setProgress,
    onFeedItems: (items: PushFeedItem[]) => setFeed((held) => mergeFeed(held, items)),
    onPlaytime: game.setPlaytime,
  });
  useEffect(() => {
    const off = [
      subscribe("update-progress", (e) => handlers.current.onUpdateProgress(e.payload)),
      subscribe("game-exited", (e) => handlers.current.onGameExited(e.payload)),
      subscribe("launcher-update-progress", (e) =>
        handlers.current.onLauncherUpdateProgress(e.payload),
      ),
      subscribe("notifications-updated", (e) =>
        handlers.current.onFeedItems(Array.isArray(e.payload) ? e.payload : []),
      ),
      subscribe("playtime-updated", (e) => handlers.current.onPlaytime(e.payload)),
    ];
    return () => off.forEach((stop) => stop());
  }, [handlers]);

  // The playtime badge's first value.
  const { setPlaytime } = game;
  useEffect(() => {
    getPlaytimeStats().then(
      (stats) => {
        if (mounted.current) setPlaytime(stats ?? null);
      },
      () => {},
    );
  }, [mounted, setPlaytime]);

  // The window fits its height to the page when the page's shape may have changed.
  const column = useRef<HTMLElement>(null);
  useAutoFit(column, [
    news.loaded,
    launcher.info !== null,
    bannerState.banner !== null,
    statusCheck.status?.kind,
    lang,
  ]);

  const openSettings = useCallback(() => setSettingsOpen(true), []);
  const closeSettings = useCallback(() => setSettingsOpen(false), []);
  const openLoginFromDrawer = useCallback(() => {
    setSettingsOpen(false);
    setLoginOpen(true);
  }, []);
  const openChat = useCallback(() => {
    setChatOpen(true);
    setChatPulse(false);
    trackLauncherEvent("chat_open").catch(() => {});
  }, []);

  if (launcher.state === "mandatory") {
    return (
      <LauncherUpdateScreen
        progress={launcher.progress}
        error={launcher.error}
        onRetry={() => void applyLauncherUpdate()}
      />
    );
  }

  return (
    <>
      <Header
        onOpenSettings={openSettings}
        updateAvailable={launcher.info !== null}
        onRefresh={() => void refreshStep.current()}
        isRefreshing={statusCheck.checking}
        notifItems={feed}
        notifUnread={unreadCount(feed, readMark)}
        chatAvailable={chatAvailable}
        chatUnread={chat.totalUnread}
        chatPulse={chatPulse}
        onOpenChat={openChat}
        playerSession={currentAccount}
        accounts={savedAccounts}
        accountAvailable={accountAvailable}
        onSignIn={accountAvailable ? () => setLoginOpen(true) : undefined}
      />
      <main ref={column} className="mx-auto flex max-w-[1152px] flex-col gap-3 px-5 pb-3 pt-[88px]">
        {bannerState.shown && (
          <ErrorBanner
            error={bannerState.shown}
            isRetrying={bannerState.retrying}
            onDismiss={bannerState.dismiss}
          />
        )}
        <ChannelSelector branch={dev.branch} busy={dev.branchBusy} />
        <HeroCard
          status={statusCheck.status}
          isChecking={statusCheck.checking}
          isLaunching={game.launching}
          isRunning={game.running}
          isUpdating={game.updating}
          updateProgress={game.updateProgress}
          branch={dev.branch}
          serverStatus={server.serverStatus}
          playerCount={server.playerCount}
          playtime={game.playtime}
          onPlay={() => void game.play()}
          onUpdate={() => void game.update()}
        />
        <ExploreTiles onOpenInternal={setOverlayTarget} />
        <NewsSection
          items={news.items}
          isLoading={!news.loaded}
          onOpenInternalLink={setOverlayTarget}
        />
        <VersionFooter />
      </main>
      <ChatPanel
        open={chatOpen}
        onClose={() => setChatOpen(false)}
        chat={chat}
        signedOut={currentAccount === null}
      />
      <SettingsDrawer
        open={settingsOpen}
        onClose={closeSettings}
        status={statusCheck.status}
        onStateChanged={() => void runStatusCheck()}
        onToast={toast.show}
        launcherUpdate={launcher.info}
        launcherUpdateProgress={launcher.progress}
        isApplyingLauncherUpdate={launcher.applying}
        onApplyLauncherUpdate={() => void applyLauncherUpdate()}
        playerSession={currentAccount}
        onOpenLogin={openLoginFromDrawer}
        devModeAvailable={dev.devModeAvailable}
        devModeUnlocked={dev.devModeUnlocked}
        branch={dev.branch}
        branchBusy={dev.branchBusy}
      />
      <InAppBrowser target={overlayTarget} onClose={() => setOverlayTarget(null)} />
      <ToastBar message={toast.message} action={toast.action} onDismiss={toast.dismiss} />
      {accountAvailable && (
        <LoginDialog open={loginOpen} onClose={() => setLoginOpen(false)} branch={dev.branch} />
      )}
    </>
  );
}
