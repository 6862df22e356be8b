import { useTranslation } from "react-i18next";
import { useFirstFrameKnown } from "../lib/firstRightFrame";
import { useAppVersion } from "../lib/useAppVersion";

/**
 * "Launcher v…" under the page, once the version is known; "?" in its place when it cannot be.
 * While the answer is still to come the line is there but empty, so that it never shows a
 * version it would correct a moment later.
 */
export function VersionFooter() {
  const { t } = useTranslation();
  const app = useAppVersion();
  useFirstFrameKnown("version", app.known);
  return (
    <footer
      data-first-frame="version"
      className="min-h-4 text-right text-xs text-vantorel-text-muted"
    >
      {app.known ? t("footer.version", { version: app.version ?? "?" }) : ""}
    </footer>
  );
}
