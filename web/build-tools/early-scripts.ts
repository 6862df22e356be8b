// The page's own script asks for its view's script and its language's table only once it has
// run; fetched only then, they would wait for it. The page's first inline script asks for both
// at once instead (module preloads), for the view and the language this load will show: the
// toast window never fetches the main view's scripts, nor the main window the toast's.
// In the main window it also sends the calls whose answers the first frame shows, so that the
// back end works on them while the page's script is still being read and compiled; the page's
// script takes those pending answers over (bridge/transport.ts) instead of sending again.
import type { Plugin } from "vite";
import { EARLY_CALLS_GLOBAL } from "../src/bridge/early";

/** What the build made: each script's file, the modules in it, what it imports. */
export interface BuiltScript {
  fileName: string;
  moduleIds: string[];
  imports: string[];
  isEntry: boolean;
}

export interface EarlyScripts {
  /** The scripts of each view ("main", "toast"), with the shared ones they import. */
  views: Record<string, string[]>;
  /** The script of each language's table (English is in the page's own script). */
  languages: Record<string, string[]>;
}

const VIEWS: Record<string, RegExp> = {
  main: /\/src\/views\/main\/MainView\.tsx$/,
  toast: /\/src\/views\/toast\/ToastView\.tsx$/,
};
const LANGUAGE = /\/src\/i18n\/locales\/([a-z]+)\.json$/;

/** The scripts each view and each language needs, outside the page's own script. */
export function earlyScripts(scripts: BuiltScript[]): EarlyScripts {
  const byFile = new Map(scripts.map((s) => [s.fileName, s]));
  const withImports = (script: BuiltScript): string[] => {
    const out: string[] = [];
    const visit = (s: BuiltScript) => {
      if (s.isEntry || out.includes(s.fileName)) return;
      out.push(s.fileName);
      for (const file of s.imports) {
        const next = byFile.get(file);
        if (next) visit(next);
      }
    };
    visit(script);
    return out.map((file) => `/${file}`);
  };
  const views: Record<string, string[]> = {};
  const languages: Record<string, string[]> = {};
  for (const script of scripts) {
    for (const id of script.moduleIds) {
      for (const [view, pattern] of Object.entries(VIEWS)) {
        if (pattern.test(id)) views[view] = withImports(script);
      }
      const language = LANGUAGE.exec(id)?.[1];
      if (language) languages[language] = withImports(script);
    }
  }
  return { views, languages };
}

/**
 * The inline code that asks for them: the view as the page's boot chooses it, the language as
 * the translation layer detects it (the stored choice when it is one of the list, else the web
 * view's language cut at "-").
 */
export function earlyScriptsCode(
  early: EarlyScripts,
  storageKey: string,
  firstFrameCalls: readonly string[],
): string {
  return `
      (function (views, languages, calls) {
        var toast = new URLSearchParams(location.search).get("view") === "toast" ||
          location.hash.indexOf("toast") !== -1;
        var ipc = window.__VANTOREL_IPC__;
        if (!toast && ipc) {
          var sent = {};
          for (var c = 0; c < calls.length; c++) {
            try {
              sent[calls[c]] = ipc.invoke(calls[c]);
            } catch (e) {
              sent[calls[c]] = Promise.reject(e);
            }
            // Handled here: the page's script takes the answer over, rejected or not.
            sent[calls[c]].catch(function () {});
          }
          window.${EARLY_CALLS_GLOBAL} = sent;
        }
        var code = null;
        try {
          code = localStorage.getItem(${JSON.stringify(storageKey)});
        } catch (e) {}
        if (code !== "en" && !languages[code]) {
          code = (navigator.language || "").split("-")[0].toLowerCase();
        }
        var files = views[toast ? "toast" : "main"].concat(languages[code] || []);
        for (var i = 0; i < files.length; i++) {
          var link = document.createElement("link");
          link.rel = "modulepreload";
          link.crossOrigin = "";
          link.href = files[i];
          document.head.appendChild(link);
        }
      })(${JSON.stringify(early.views)}, ${JSON.stringify(early.languages)}, ${JSON.stringify(firstFrameCalls)});
    `;
}

/** Puts the code at the end of the page's first inline script. */
export function earlyScriptsPlugin(storageKey: string, firstFrameCalls: readonly string[]): Plugin {
  return {
    name: "vantorel-early-scripts",
    apply: "build",
    transformIndexHtml: {
      order: "post",
      handler(html, ctx) {
        if (!ctx.bundle) return html;
        const scripts = Object.values(ctx.bundle).flatMap((out) =>
          out.type === "chunk"
            ? [
                {
                  fileName: out.fileName,
                  moduleIds: out.moduleIds,
                  imports: out.imports,
                  isEntry: out.isEntry,
                },
              ]
            : [],
        );
        const early = earlyScripts(scripts);
        if (!early.views.main || !early.views.toast) {
          throw new Error("early scripts: the build made no script for the main or toast view");
        }
        const at = html.indexOf("</script>");
        if (at < 0) throw new Error("early scripts: the page has no inline script");
        return (
          html.slice(0, at) + earlyScriptsCode(early, storageKey, firstFrameCalls) + html.slice(at)
        );
      },
    },
  };
}
