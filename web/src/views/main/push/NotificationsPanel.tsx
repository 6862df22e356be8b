import type { ReactElement } from "react";
import type { PushFeed } from "./usePushFeed";

export interface NotificationsPanelProps {
  /** The held items and how many are unread. */
  feed: PushFeed;
  signedIn: boolean;
  /** Absent while accounts are not available on the branch. */
  onSignIn?: () => void;
}

/** The header's bell with its panel. */
export const NotificationsPanel: (props: NotificationsPanelProps) => ReactElement | null = () =>
  null;
