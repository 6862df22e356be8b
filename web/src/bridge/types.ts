// Records that cross the bridge, as the back end writes them (snake_case keys).

export type Branch = "prod" | "public_test" | "test" | "dev";

export interface FileEntry {
  path: string;
  size_bytes: number;
}

export interface InstalledState {
  installed_version: string;
  installed_platform: string;
  installed_path: string;
  last_check_utc: string;
  file_manifest: FileEntry[] | null;
}

export interface Manifest {
  version: string;
  platform: string;
  url: string;
  size_bytes: number;
  sha256: string;
  changelog_html: string;
  published_at: string;
  filename: string | null;
  branch: string | null;
}

/** Answer of `check_for_update`, tagged by `kind`. */
export type UpdateStatus =
  | {
      kind: "up_to_date";
      installed_version: string;
      installed_path: string;
      checked_at: string;
      manifest: Manifest;
    }
  | { kind: "update_available"; installed: InstalledState; manifest: Manifest }
  | { kind: "not_installed"; manifest: Manifest | null }
  | { kind: "no_release_yet"; installed: InstalledState }
  | { kind: "network_error"; message: string; installed: InstalledState | null };

export type UpdatePhase = "download" | "verify" | "extract";

/** Payload of "update-progress". */
export interface UpdateProgress {
  bytes_downloaded: number;
  total_bytes: number;
  phase: UpdatePhase;
}

/** Answer of `get_playtime_stats` and payload of "playtime-updated". */
export interface PlaytimeStats {
  total_seconds: number;
  last_played_at: string | null;
}

/** Payload of "game-exited". */
export interface GameExited {
  exit_code: number;
}

/** Answer of `check_launcher_update` when a newer launcher exists. */
export interface LauncherUpdateInfo {
  version: string;
  current_version: string;
  notes: string;
  date: string | null;
}

/** Payload of "launcher-update-progress"; `total_bytes` is 0 when unknown. */
export interface LauncherUpdateProgress {
  bytes_downloaded: number;
  total_bytes: number;
}

export interface ServerStatus {
  online: boolean;
  branch: string;
  host: string;
  player_count: number | null;
  stale: boolean;
}

export interface NotificationSettings {
  notifications_enabled: boolean;
  launch_at_login: boolean;
  close_to_tray: boolean;
  muted_categories: string[];
  last_acked_push_id: number;
  cleared_push_floor_id: number;
}

export interface WrongSizeEntry {
  path: string;
  expected_bytes: number;
  actual_bytes: number;
}

/** Answer of `verify_install`, tagged by `kind`. */
export type VerifyReport =
  | { kind: "ok"; files_checked: number }
  | { kind: "no_manifest" }
  | { kind: "game_dir_missing" }
  | { kind: "mismatch"; missing: string[]; wrong_size: WrongSizeEntry[] }
  | { kind: "not_installed" };

export interface AccountSummary {
  player_id: number;
  nickname: string | null;
  branch: string;
  expires_at: number;
}

export interface AccountListEntry extends AccountSummary {
  active: boolean;
}

export interface ChatMessage {
  message_id: number;
  client_id: string;
  branch: string;
  sender_id: number;
  recipient_id: number;
  text: string;
  created_at: string;
}

export interface MessageAck {
  client_id: string;
  message_id: number;
  branch: string;
  sender_id: number;
  recipient_id: number;
  created_at: string;
  duplicate: boolean;
}

export interface MessageHistoryPage {
  branch: string;
  peer_id: number;
  messages: ChatMessage[];
  next_cursor: number | null;
  has_more: boolean;
}

export interface Conversation {
  peer_id: number;
  last_message: ChatMessage;
  unread_count: number;
}

export interface ConversationsPage {
  branch: string;
  conversations: Conversation[];
}

export interface FriendSummary {
  player_id: number;
  nickname: string;
  online: boolean;
  last_seen: string | null;
  unread_count: number;
}

export interface SocialSnapshot {
  branch: string;
  player_id: number;
  friends: FriendSummary[];
  chat_banned: boolean;
}

export interface UnreadCursor {
  branch: string;
  peer_id: number;
  last_read_message_id: number;
  unread_count: number;
}

/** Payload of "chat-state". */
export interface ChatState {
  connected: boolean;
  reason?: "relogin_required";
}

export interface NewsItem {
  id: number;
  title: string;
  content_html: string;
  image_path: string | null;
  created_at: string;
}

export interface PushFeedItem {
  id: number;
  title: string;
  body: string;
  category: string | null;
  created_at: string;
}

/** One toast pop-up: payload of "toast://show" and entries of `toast_window_ready`. */
export interface ToastPayload {
  id: number;
  title: string;
  body: string;
  category?: string;
  peer_id?: number;
}

/** The monitor of the calling window, in physical pixels. */
export interface Monitor {
  name: string | null;
  position: { x: number; y: number };
  size: { width: number; height: number };
  scaleFactor: number;
}

/** Events the back end sends, with their payloads. */
export interface EventPayloads {
  "update-progress": UpdateProgress;
  "launcher-update-progress": LauncherUpdateProgress;
  "game-exited": GameExited;
  "playtime-updated": PlaytimeStats;
  "chat-state": ChatState;
  "chat-incoming": ChatMessage[];
  "notifications-updated": PushFeedItem[];
  "chat-notification-open": null;
  "toast://show": ToastPayload;
}

export type EventName = keyof EventPayloads;
