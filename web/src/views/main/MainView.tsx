import { useCallback, useEffect, useRef } from "react";
import { useTranslation } from "react-i18next";
import { endEarlyCalls, trackLauncherEvent } from "../../bridge";
import type { Branch } from "../../bridge";
import { VersionFooter } from "../../components/VersionFooter";
import { baseLanguage } from "../../i18n";
import { useLatest } from "../../lib/useLatest";
import { listenAll } from "../../lib/listen";
import { deferredPart, useDeferredPartsWhenIdle } from "../../lib/deferred";
import { useAccounts } from "./accounts/useAccounts";
import { useChat } from "./chat/useChat";
import { ErrorBanner } from "./ErrorBanner";
import { Header } from "./Header";
import { HeroCard } from "./hero/HeroCard";
import { useHero } from "./hero/useHero";
import { useServerStatus } from "./hero/useServerStatus";
import { launcherUpdatePercent } from "./launcherUpdate/launcherUpdatePercent";
import { LauncherUpdateScreen } from "./launcherUpdate/LauncherUpdateScreen";
import { useLauncherUpdate } from "./launcherUpdate/useLauncherUpdate";
import { ExploreTiles } from "./news/ExploreTiles";
import { NewsSection } from "./news/NewsSection";
import { useNews } from "./news/useNews";
import { usePushFeed } from "./push/usePushFeed";
import { ChannelSelector } from "./settings/ChannelSelector";
import { SettingsDrawer } from "./settings/SettingsDrawer";
import { gameBusy, useChannels } from "./settings/useChannels";
import { useDevState } from "./settings/useDevState";
import { useSettingsDrawer } from "./settings/useSettingsDrawer";
import { ToastBar } from "./ToastBar";
import { useAutoFit } from "./useAutoFit";
import { useBanner } from "./useBanner";
import { useRefreshCycle } from "./useRefreshCycle";
import { useToast } from "./useToast";

// The layers the first frame never shows are scripts of their own (lib/deferred): each comes
// in when it is first opened, or once the page is idle after its first frame. The settings
// drawer's frame and state are here; its sections are a script of their own.
const ChatPanel = deferredPart(
  () => import("./chat/ChatPanel").then((m) => m.ChatPanel),
  (props) => props.open,
).Part;
const InAppBrowser = deferredPart(
  () => import("./news/InAppBrowser").then((m) => m.InAppBrowser),
  (props) => props.target !== null,
).Part;
const LoginDialog = deferredPart(
  () => import("./accounts/LoginDialog").then((m) => m.LoginDialog),
  (props) => props.accounts.loginOpen,
).Part;

/**
 * The main window's root view. Each feature keeps its state in its own hook; this view wires
 * them together, starts the page's work in a fixed order when it mounts (children first, then
 * the effects below in the order written; the calls its first frame shows went out before it
 * rendered, and the mount calls of those take their answers), and lays out the header, the main column and the
 * layers above it, or, while a mandatory launcher update installs, the update screen alone.
 */
export function MainView() {
  const { i18n } = useTranslation();
  const lang = baseLanguage(i18n.language);
  useDeferredPartsWhenIdle();

  const toast = useToast();
  const bannerState = useBanner();
  const dev = useDevState();
  const hero = useHero({ banner: bannerState, showToast: toast.show });
  const launcher = useLauncherUpdate(toast.show);
  const news = useNews(lang, bannerState);
  const feed = usePushFeed(lang, toast.show);
  // The chat follows the signed-in account; an account change clears the chat through this.
  const resetChat = useRef(() => {});
  const accounts = useAccounts({
    branch: dev.branch,
    lang,
    showToast: toast.show,
    feed,
    applyNews: news.setItems,
    onAccountReset: () => resetChat.current(),
  });
  const chat = useChat(dev, accounts);
  resetChat.current = chat.accountReset;
  const drawer = useSettingsDrawer();
  // The account change after a branch or developer-mode change, for the branch just read.
  const { reloadAfterChange } = accounts;
  const accountReload = useCallback(
    (branch: Branch | null) => reloadAfterChange(branch ?? undefined),
    [reloadAfterChange],
  );
  const channels = useChannels({
    dev,
    statusCheck: hero.check,
    gameFlagsRef: hero.game.flagsRef,
    onAccountReload: accountReload,
    showToast: toast.show,
  });

  // Telemetry, the developer state, the status check and the launcher update check.
  const { load: loadDevState } = dev;
  const { run: runStatusCheck } = hero.check;
  const { check: checkLauncherUpdate } = launcher;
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
  const refreshStep = useRefreshCycle(refreshChecks, hero.game.flagsRef);

  // The news for the interface language, at mount and whenever the language changes.
  const { mountLoad: loadNews } = news;
  useEffect(() => {
    void loadNews(lang);
  }, [lang, loadNews]);

  // The features' events, in the order the page registers them, then the playtime's first value.
  const { listen: listenGame, listenPlaytime, loadPlaytime } = hero.game;
  const { listen: listenLauncher } = launcher;
  const { listen: listenFeed } = feed;
  useEffect(
    () => listenAll(listenGame, listenLauncher, listenFeed, listenPlaytime),
    [listenGame, listenLauncher, listenFeed, listenPlaytime],
  );
  useEffect(() => {
    void loadPlaytime();
  }, [loadPlaytime]);

  // The read mark, the feed for the interface language (again on every change of language),
  // then the accounts.
  const { loadReadMark, loadForLanguage } = feed;
  useEffect(() => {
    void loadReadMark();
  }, [loadReadMark]);
  useEffect(() => {
    void loadForLanguage(lang);
  }, [lang, loadForLanguage]);
  const { initialLoad: loadAccounts } = accounts;
  useEffect(() => {
    void loadAccounts();
  }, [loadAccounts]);

  // The window fits its height to the page when the page's shape may have changed.
  const column = useRef<HTMLElement>(null);
  useAutoFit(column, [
    news.loaded,
    launcher.info !== null,
    bannerState.banner !== null,
    hero.check.status?.kind,
    lang,
  ]);

  // Last of the mount: the calls sent early for the first frame have been taken by the mount
  // calls above (and by the children's); every later call goes to the back end.
  useEffect(() => endEarlyCalls(), []);

  if (launcher.state === "mandatory") {
    return <LauncherUpdateScreen update={launcher} />;
  }

  const { close: closeDrawer } = drawer;
  const busyGame = gameBusy(hero.game);
  const { openLogin } = accounts;
  const openLoginFromDrawer = () => {
    closeDrawer();
    openLogin();
  };

  return (
    <>
      <Header
        onOpenSettings={drawer.show}
        updateAvailable={launcher.info !== null}
        onRefresh={() => void refreshStep.current()}
        isRefreshing={hero.check.checking}
        feed={feed}
        chat={chat}
        accounts={accounts}
      />
      <main ref={column} className="mx-auto flex max-w-[1152px] flex-col gap-3 px-5 pb-3 pt-[88px]">
        {bannerState.shown && (
          <ErrorBanner
            error={bannerState.shown}
            isRetrying={bannerState.retrying}
            onDismiss={bannerState.dismiss}
          />
        )}
        <ChannelSelector
          branch={dev.branch}
          busy={dev.branchBusy || busyGame}
          onSwitch={(branch) => void channels.switchBranch(branch)}
        />
        <HeroCard hero={hero} server={server} branch={dev.branch} />
        <ExploreTiles onOpenInternal={news.openLink} />
        <NewsSection news={news} />
        <VersionFooter />
      </main>
      <ChatPanel
        open={chat.open}
        onClose={chat.closePanel}
        chat={chat.engine}
        onRelogin={() => void chat.relogin()}
        onSignIn={chat.openLogin}
        signedOut={accounts.current === null}
      />
      <SettingsDrawer
        open={drawer.open}
        onClose={closeDrawer}
        status={hero.check.status}
        onStateChanged={() => void hero.check.run()}
        onToast={toast.show}
        launcherUpdate={launcher.info}
        launcherUpdatePercent={launcherUpdatePercent(launcher.progress)}
        isApplyingLauncherUpdate={launcher.applying}
        onApplyLauncherUpdate={() => void launcher.apply()}
        playerSession={accounts.current}
        onOpenLogin={openLoginFromDrawer}
        onLogout={accounts.signOut}
        devModeAvailable={dev.devModeAvailable}
        devModeUnlocked={dev.devModeUnlocked}
        branch={dev.branch}
        branchBusy={dev.branchBusy}
        onSwitchBranch={(branch) => void channels.switchBranch(branch)}
        onDevModeChanged={channels.reload}
        gameBusy={busyGame}
      />
      <InAppBrowser target={news.linkTarget} onClose={news.closeLink} />
      <ToastBar message={toast.message} action={toast.action} onDismiss={toast.dismiss} />
      {accounts.available && <LoginDialog accounts={accounts} />}
    </>
  );
}
