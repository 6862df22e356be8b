import { useEffect, useState } from "react";
import { getAppName } from "../../bridge";
import { LanguagePicker } from "../../components/LanguagePicker";
import { VersionFooter } from "../../components/VersionFooter";

/**
 * The main window's root view. For now it shows the product, the language picker and the
 * version footer; the header, hero card, news and panels plug in here.
 */
export function MainView() {
  const [appName, setAppName] = useState<string | null>(null);
  useEffect(() => {
    let mounted = true;
    getAppName().then(
      (name) => {
        if (mounted && typeof name === "string") setAppName(name);
      },
      () => {},
    );
    return () => {
      mounted = false;
    };
  }, []);

  return (
    <main className="mx-auto flex min-h-screen max-w-[1152px] flex-col gap-3 px-5 pb-3 pt-[88px]">
      <section className="flex flex-col items-center gap-4 rounded-2xl border border-vantorel-border-dim bg-gradient-to-b from-vantorel-panel to-vantorel-panel-dark p-8 shadow-panel">
        <img src="/brand/wordmark.png" alt="Vantorel" className="h-24" />
        <h1 className="font-display text-2xl text-vantorel-text" data-testid="app-name">
          {appName ?? ""}
        </h1>
        <div className="w-full max-w-sm rounded-xl bg-vantorel-bg-darker/60 p-1">
          <LanguagePicker />
        </div>
      </section>
      <VersionFooter />
    </main>
  );
}
