import type { Config } from "tailwindcss";

// The launcher's design tokens on top of Tailwind's standard theme.
export default {
  content: ["./index.html", "./src/**/*.{ts,tsx}"],
  theme: {
    extend: {
      colors: {
        vantorel: {
          bg: "#231e41",
          "bg-dark": "#2e2551",
          "bg-darker": "#1a1530",
          panel: "#2e2551",
          "panel-dark": "#2a1f4b",
          "panel-hover": "#3f2e66",
          border: "#613c94",
          "border-dim": "#4a357a",
          accent: "#844acb",
          "accent-bright": "#9559d8",
          cyan: "#8b90ff",
          pink: "#ff6bda",
          text: "#f9fefd",
          "text-dim": "#d9d3ea",
          "text-muted": "#c6b3e3",
        },
      },
      fontFamily: {
        sans: ["Noto Sans", "system-ui", "sans-serif"],
        display: ["Suez One", "Vantorel Display Fallback", "Noto Sans CJK SC", "sans-serif"],
      },
      boxShadow: {
        panel: "0 2px 4px rgba(0, 0, 0, .18), 0 8px 24px rgba(0, 0, 0, .22)",
        "panel-lg": "0 4px 8px rgba(0, 0, 0, .22), 0 16px 48px rgba(0, 0, 0, .3)",
        "glow-lg": "0 0 40px rgba(166, 107, 255, .5)",
      },
      keyframes: {
        "fade-up": {
          from: { opacity: "0", transform: "translateY(16px)" },
          to: { opacity: "1", transform: "translateY(0)" },
        },
      },
      animation: {
        "fade-up": "fade-up 0.4s ease-out both",
        // The placeholders' pulse in four steps each way, not a smooth curve: a web view that
        // draws without a GPU repaints the whole placeholder on every frame of a smooth one, and
        // three news cards pulsing while the news wait (up to the page's 20 s limit) kept a core
        // about a third busy; stepped, about 3 %.
        pulse: "pulse 2s steps(4, jump-none) infinite",
      },
    },
  },
  plugins: [],
} satisfies Config;
