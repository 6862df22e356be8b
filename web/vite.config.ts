/// <reference types="vitest/config" />
import react from "@vitejs/plugin-react";
import { defineConfig } from "vite";
import { earlyScriptsPlugin } from "./build-tools/early-scripts";
import { frontendOutDir } from "./build-tools/frontend-out";
import { linkSettings, linkSettingsDefine } from "./build-tools/link-settings";
import { lucideIcons } from "./build-tools/lucide-icons";
import { FIRST_FRAME_COMMANDS } from "./src/boot/firstFrameCalls";
import { LOCALE_STORAGE_KEY } from "./src/i18n/languages";

// The page, its scripts and one style sheet go to the build folder's frontend/dist, next to the
// fonts and images that scripts/generate-assets.mjs puts into the public folder. The link
// settings (link base, wiki, armory, web app) come from the build's environment. The page's
// script loads the rest when needed: each view, each layer the first frame never shows and
// each language but English is a script of its own, named after its module; code that several
// of them share is in scripts named "shared". The page asks for its view's and its language's
// scripts at once (build-tools/early-scripts.ts).
export default defineConfig({
  plugins: [
    lucideIcons(import.meta.dirname),
    react(),
    earlyScriptsPlugin(LOCALE_STORAGE_KEY, FIRST_FRAME_COMMANDS),
  ],
  define: linkSettingsDefine(linkSettings(process.env)),
  publicDir: ".generated/public",
  build: {
    outDir: frontendOutDir(import.meta.dirname),
    emptyOutDir: true,
    modulePreload: { polyfill: false },
    assetsInlineLimit: 0,
    chunkSizeWarningLimit: 4096,
    reportCompressedSize: false,
    rollupOptions: {
      output: {
        chunkFileNames: (chunk) =>
          chunk.isDynamicEntry ? "assets/[name]-[hash].js" : "assets/shared-[hash].js",
      },
    },
  },
  test: {
    environment: "jsdom",
    include: [
      "src/**/*.test.{ts,tsx}",
      "tests/unit/**/*.test.{ts,tsx}",
      "build-tools/**/*.test.ts",
    ],
    setupFiles: ["tests/unit/setup.ts"],
    restoreMocks: true,
  },
});
