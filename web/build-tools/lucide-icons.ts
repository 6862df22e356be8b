// Rewrites `import { Check, RefreshCw as Spin } from "lucide-react"` in the app's sources into one
// import per icon module. The package's index re-exports thousands of icons, and resolving it
// makes every build parse them all; importing the icon modules directly keeps the build short.
// A name without an icon module of its own (a type, an alias, a helper) stays on the index.
import fs from "node:fs";
import path from "node:path";
import type { Plugin } from "vite";

const IMPORT = /^import\s*\{([^}]*)\}\s*from\s*["']lucide-react["'];?/gm;

/** "RefreshCw" -> "refresh-cw", "Building2" -> "building-2". */
export function iconFileName(name: string): string {
  return name
    .replace(/([a-z0-9])([A-Z])/g, "$1-$2")
    .replace(/([a-zA-Z])([0-9])/g, "$1-$2")
    .toLowerCase();
}

export function rewriteLucideImports(code: string, hasIcon: (file: string) => boolean): string {
  return code.replace(IMPORT, (whole, list: string) => {
    const direct: string[] = [];
    const rest: string[] = [];
    for (const raw of list.split(",")) {
      const spec = raw.trim();
      if (!spec) continue;
      const m = /^(type\s+)?([A-Za-z0-9_$]+)(?:\s+as\s+([A-Za-z0-9_$]+))?$/.exec(spec);
      if (!m) return whole;
      const [, isType, name, local] = m;
      const file = iconFileName(name);
      if (!isType && hasIcon(file))
        direct.push(`import ${local ?? name} from "lucide-react/icons/${file}";`);
      else rest.push(spec);
    }
    if (rest.length) direct.push(`import { ${rest.join(", ")} } from "lucide-react";`);
    return direct.join("\n");
  });
}

/** For the production build only, over the app's own sources under `root`/src. */
export function lucideIcons(root: string): Plugin {
  const iconDir = path.join(root, "node_modules/lucide-react/dist/esm/icons");
  const srcDir = path.join(root, "src") + path.sep;
  const hasIcon = (file: string) => fs.existsSync(path.join(iconDir, `${file}.mjs`));
  return {
    name: "vantorel-lucide-icons",
    enforce: "pre",
    apply: "build",
    transform(code, id) {
      if (!id.startsWith(srcDir) || !/\.[jt]sx?$/.test(id) || !code.includes("lucide-react")) {
        return null;
      }
      const out = rewriteLucideImports(code, hasIcon);
      return out === code ? null : { code: out, map: null };
    },
  };
}
