import type { ReactElement } from "react";
import type { PushFeedItem } from "../../../bridge";

export interface NotificationsPanelProps {
  items: readonly PushFeedItem[];
  unreadCount: number;
  /** Opening the panel acknowledges what it shows. */
  onOpen?: () => void;
  onClear?: () => void;
  signedIn?: boolean;
  /** Absent while accounts are not available on the branch. */
  onSignIn?: () => void;
}

/** The header's bell with its panel. */
export const NotificationsPanel: (props: NotificationsPanelProps) => ReactElement | null = () =>
  null;
