import { describe, expect, it } from "vitest";
import { iconFileName, rewriteLucideImports } from "./lucide-icons";

const ICONS = new Set(["check", "refresh-cw", "building-2", "chevron-down"]);
const has = (f: string) => ICONS.has(f);

describe("lucide icon imports", () => {
  it.each([
    ["Check", "check"],
    ["RefreshCw", "refresh-cw"],
    ["Building2", "building-2"],
    ["MessageCircleX", "message-circle-x"],
  ])("%s lives in %s", (name, file) => {
    expect(iconFileName(name)).toBe(file);
  });

  it.each([
    [
      'import { Check, RefreshCw as Spin } from "lucide-react";',
      'import Check from "lucide-react/icons/check";\nimport Spin from "lucide-react/icons/refresh-cw";',
    ],
    [
      "import { ChevronDown, type LucideIcon, AlertTriangle } from 'lucide-react'",
      'import ChevronDown from "lucide-react/icons/chevron-down";\nimport { type LucideIcon, AlertTriangle } from "lucide-react";',
    ],
    [
      'import type { LucideProps } from "lucide-react";',
      'import type { LucideProps } from "lucide-react";',
    ],
    ['import * as icons from "lucide-react";', 'import * as icons from "lucide-react";'],
    ['import { Check } from "lucide-react-extra";', 'import { Check } from "lucide-react-extra";'],
  ])("%s", (input, output) => {
    expect(rewriteLucideImports(input, has)).toBe(output);
  });
});
