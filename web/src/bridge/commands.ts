// One wrapper per launcher command the front end uses, with exactly the argument keys the back
// end reads. A wrapper hands back the answer or the failure unchanged; time limits are the
// caller's (see withTimeout and TIMEOUTS).
import { invoke } from "./transport";
import type {
  AccountListEntry,
  AccountSummary,
  Branch,
  ConversationsPage,
  LauncherUpdateInfo,
  MessageAck,
  MessageHistoryPage,
  NewsItem,
  NotificationSettings,
  PlaytimeStats,
  PushFeedItem,
  ServerStatus,
  SocialSnapshot,
  ToastPayload,
  UnreadCursor,
  UpdateStatus,
  VerifyReport,
} from "./types";

/** Names of the telemetry events the front end sends. */
export type LauncherEventName = "open" | "play_click" | "update_success" | "sign_in" | "chat_open";

// Game status, install and launch
export const checkForUpdate = () => invoke<UpdateStatus>("check_for_update");
export const getPlatform = () => invoke<string>("get_platform");
export const startUpdate = () => invoke<null>("start_update");
export const launchGame = () => invoke<null>("launch_game");
export const getPlaytimeStats = () => invoke<PlaytimeStats>("get_playtime_stats");
export const verifyInstall = () => invoke<VerifyReport>("verify_install");
export const openInstallFolder = () => invoke<null>("open_install_folder");
export const openLogsFolder = () => invoke<null>("open_logs_folder");
export const resetLauncherState = () => invoke<null>("reset_launcher_state");
export const uninstallGame = () => invoke<null>("uninstall_game");

// Launcher self-update, server status, telemetry
export const checkLauncherUpdate = () => invoke<LauncherUpdateInfo | null>("check_launcher_update");
export const applyLauncherUpdate = () => invoke<null>("apply_launcher_update");
export const checkServerStatus = () => invoke<ServerStatus>("check_server_status");
export const trackLauncherEvent = (eventName: LauncherEventName) =>
  invoke<null>("track_launcher_event", { eventName });

// News, push feed, alerts, badge
export const fetchNews = (lang: string | null) => invoke<NewsItem[]>("fetch_news", { lang });
export const setActiveLocale = (lang: string) => invoke<null>("set_active_locale", { lang });
export const refreshPushFeed = (lang: string) =>
  invoke<PushFeedItem[]>("refresh_push_feed", { lang });
export const getNotificationSettings = () =>
  invoke<NotificationSettings>("get_notification_settings");
export const ackPushSeen = (id: number) => invoke<null>("ack_push_seen", { id });
export const clearPushNotifications = (id: number) =>
  invoke<null>("clear_push_notifications", { id });
export const notifyAlertsEnabled = (title: string, body: string) =>
  invoke<null>("notify_alerts_enabled", { title, body });
export const setNotificationsEnabled = (enabled: boolean) =>
  invoke<null>("set_notifications_enabled", { enabled });
export const setUnreadBadge = (count: number) => invoke<null>("set_unread_badge", { count });
export const sendTestNotification = (title: string, body: string) =>
  invoke<null>("send_test_notification", { title, body });

// Accounts
export const playerLogin = (email: string, password: string) =>
  invoke<AccountSummary>("player_login", { email, password });
export const playerLogout = () => invoke<AccountSummary | null>("player_logout");
export const getPlayerSession = () => invoke<AccountSummary | null>("get_player_session");
export const listPlayerAccounts = () => invoke<AccountListEntry[]>("list_player_accounts");
export const refreshPlayerProfiles = () => invoke<AccountListEntry[]>("refresh_player_profiles");
export const switchPlayerAccount = (playerId: number) =>
  invoke<AccountSummary>("switch_player_account", { playerId });
export const removePlayerAccount = (playerId: number) =>
  invoke<AccountSummary | null>("remove_player_account", { playerId });

// Chat
export const isChatAvailable = () => invoke<boolean>("is_chat_available");
export const chatConversations = () => invoke<ConversationsPage>("chat_conversations");
export const chatSocial = () => invoke<SocialSnapshot>("chat_social");
export const chatHistory = (peerId: number, before: number | null) =>
  invoke<MessageHistoryPage>("chat_history", { peerId, before });
export const chatSend = (recipientId: number, text: string, clientId: string) =>
  invoke<MessageAck>("chat_send", { recipientId, text, clientId });
export const chatAck = (peerId: number, upToMessageId: number) =>
  invoke<UnreadCursor>("chat_ack", { peerId, upToMessageId });
export const notifyChatMessage = (peerId: number) =>
  invoke<null>("notify_chat_message", { peerId });
export const takePendingChatPeer = () => invoke<number | null>("take_pending_chat_peer");

// Developer mode and branches
export const isDevModeAvailable = () => invoke<boolean>("is_dev_mode_available");
export const isDevModeUnlocked = () => invoke<boolean>("is_dev_mode_unlocked");
export const getBranch = () => invoke<Branch>("get_branch");
export const setBranch = (branch: Branch) => invoke<null>("set_branch", { branch });
export const unlockDevMode = (password: string) => invoke<boolean>("unlock_dev_mode", { password });
export const lockDevMode = () => invoke<null>("lock_dev_mode");

// Window and tray behaviour
export const setCloseToTray = (enabled: boolean) => invoke<null>("set_close_to_tray", { enabled });
export const setLaunchAtLogin = (enabled: boolean) =>
  invoke<null>("set_launch_at_login", { enabled });

// Toast window
export const toastWindowReady = () => invoke<ToastPayload[]>("toast_window_ready");
export const showToastWindow = (width: number, height: number) =>
  invoke<null>("show_toast_window", { width, height });
export const hideToastWindow = () => invoke<null>("hide_toast_window");
export const focusMainFromToast = (peerId: number | null) =>
  invoke<null>("focus_main_from_toast", { peerId });
