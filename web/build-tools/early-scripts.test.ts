import { describe, expect, it } from "vitest";
import { earlyScripts } from "./early-scripts";

const script = (
  fileName: string,
  moduleIds: string[],
  imports: string[] = [],
  isEntry = false,
) => ({
  fileName,
  moduleIds,
  imports,
  isEntry,
});

describe("earlyScripts", () => {
  it("names each view's script with what it imports, and each language's, but never the page's own", () => {
    const early = earlyScripts([
      script("assets/index-a.js", ["/w/index.html", "/w/src/i18n/locales/en.json"], [], true),
      script("assets/shared-b.js", ["/w/src/bridge/commands.ts"], ["assets/index-a.js"]),
      script("assets/shared-c.js", ["/w/src/lib/x.ts"], ["assets/shared-b.js"]),
      script(
        "assets/MainView-d.js",
        ["/w/src/views/main/Header.tsx", "/w/src/views/main/MainView.tsx"],
        ["assets/index-a.js", "assets/shared-b.js", "assets/shared-c.js"],
      ),
      script("assets/ToastView-e.js", ["/w/src/views/toast/ToastView.tsx"], ["assets/shared-b.js"]),
      script(
        "assets/ChatPanel-f.js",
        ["/w/src/views/main/chat/ChatPanel.tsx"],
        ["assets/shared-c.js"],
      ),
      script("assets/de-g.js", ["/w/src/i18n/locales/de.json"]),
    ]);
    expect(early).toEqual({
      views: {
        main: ["/assets/MainView-d.js", "/assets/shared-b.js", "/assets/shared-c.js"],
        toast: ["/assets/ToastView-e.js", "/assets/shared-b.js"],
      },
      languages: { en: [], de: ["/assets/de-g.js"] },
    });
  });
});
