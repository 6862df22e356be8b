// The lint rules that keep the front end's layout: the page channel only in src/bridge, no
// feature of the main view importing another, and shared code importing no view.
import path from "node:path";
import { ESLint } from "eslint";
import { beforeAll, describe, expect, it } from "vitest";

const web = path.resolve(import.meta.dirname, "../..");
const eslint = new ESLint({ cwd: web });

async function restrictions(file: string, code: string): Promise<string[]> {
  const [result] = await eslint.lintText(code, { filePath: path.join(web, file) });
  return result.messages
    .map((m) => m.ruleId ?? `fatal: ${m.message}`)
    .filter(
      (id) =>
        id === "no-restricted-imports" || id === "no-restricted-syntax" || id.startsWith("fatal"),
    );
}

// Loading the configuration and the TypeScript parser is the slow part: done once, up front,
// with room for a loaded machine.
const SLOW = 120_000;
beforeAll(() => eslint.lintText("", { filePath: path.join(web, "src/x.ts") }), SLOW);

const imports = "no-restricted-imports";
const channel = "no-restricted-syntax";

describe("lint boundaries", () => {
  it.each<[string, string, string[]]>([
    // The page channel.
    ["src/bridge/transport.ts", "export const ipc = () => window.__VANTOREL_IPC__;", []],
    ["src/views/main/hero/x.ts", "export const ipc = () => window.__VANTOREL_IPC__;", [channel]],
    ["src/components/x.ts", 'export const ipc = () => window["__VANTOREL_IPC__"];', [channel]],
    ["src/lib/x.ts", 'export const has = () => "__VANTOREL_IPC__" in globalThis;', [channel]],
    ["src/boot/x.ts", "export const { __VANTOREL_IPC__: ipc } = window;", [channel]],
    [
      "src/views/main/MainView2.tsx",
      "export const other = () => window.__VANTOREL_NEXT__;",
      [channel],
    ],
    // Features of the main view.
    ["src/views/main/news/x.ts", 'export * from "./useNews";', []],
    ["src/views/main/news/x.ts", 'export * from "../../../bridge";', []],
    ["src/views/main/news/x.ts", 'export * from "../../../lib/badge";', []],
    ["src/views/main/news/x.ts", 'export * from "../../../components/IconButton";', []],
    ["src/views/main/news/x.ts", 'export * from "../hero/useHero";', [imports]],
    [
      "src/views/main/news/x.ts",
      'import type { Hero } from "../hero/useHero";\nexport type H = Hero;',
      [imports],
    ],
    ["src/views/main/news/x.ts", 'export * from "../useToast";', [imports]],
    ["src/views/main/news/x.ts", 'export * from "..";', [imports]],
    ["src/views/main/news/x.ts", 'export * from "../../main/chat/useChat";', [imports]],
    ["src/views/main/news/x.ts", 'export * from "../../../views/main/chat/useChat";', [imports]],
    ["src/views/main/news/parts/x.ts", 'export * from "../useNews";', []],
    ["src/views/main/news/parts/x.ts", 'export * from "../../../../lib/badge";', []],
    ["src/views/main/news/parts/x.ts", 'export * from "../../push/feed";', [imports]],
    // The main view's own files wire the features together.
    ["src/views/main/MainView2.tsx", 'export * from "./hero/useHero";', []],
    // Shared code.
    ["src/lib/x.ts", 'export * from "../views/main/hero/useHero";', [imports]],
    ["src/components/x.ts", 'export * from "../views/toast/ToastView";', [imports]],
  ])(
    "%s: %s",
    async (file, code, expected) => {
      expect(await restrictions(file, code)).toEqual(expected);
    },
    SLOW,
  );
});
