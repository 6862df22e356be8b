import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { getAppVersion } from "../bridge";

/** "Launcher v…" under the page; "?" until the version is known, and when it cannot be. */
export function VersionFooter() {
  const { t } = useTranslation();
  const [version, setVersion] = useState("?");
  useEffect(() => {
    let mounted = true;
    getAppVersion().then(
      (v) => {
        if (mounted && typeof v === "string") setVersion(v);
      },
      () => {},
    );
    return () => {
      mounted = false;
    };
  }, []);
  return (
    <footer className="text-right text-xs text-vantorel-text-muted">
      {t("footer.version", { version })}
    </footer>
  );
}
