import { useEffect, useState } from "react";
import type { ReactElement } from "react";
import { useTranslation } from "react-i18next";
import { earlyAnswer, getPlatform } from "../../../bridge";
import type { Branch } from "../../../bridge";
import { useFirstFrameKnown } from "../../../lib/firstRightFrame";
import { ActionButton } from "./ActionButton";
import { heroBackgroundFor } from "./background";
import { BranchChip } from "./BranchChip";
import { FIRST_CHECK_BUTTON, buttonState } from "./heroAction";
import { HeroBackdrop } from "./HeroBackdrop";
import { PlaytimeBadge } from "./PlaytimeBadge";
import { playtimeBadge } from "./playtime";
import { ProgressBar } from "./ProgressBar";
import { progressBarPercent } from "./progress";
import { ServerLine } from "./ServerLine";
import { statusLine } from "./statusLine";
import type { Hero } from "./useHero";
import type { ServerStatus } from "./useServerStatus";

export interface HeroCardProps {
  /** The status check and the game actions behind the button. */
  hero: Hero;
  /** The game server line. */
  server: ServerStatus;
  branch: Branch;
}

const PLATFORM_KEYS: Record<string, string> = {
  "windows-x64": "hero.status.platform_windows_x64",
};

function platformKeyOf(platform: unknown): string | null {
  return typeof platform === "string" ? (PLATFORM_KEYS[platform] ?? null) : null;
}

/**
 * The platform the launcher installs for, asked once when the card mounts; it starts from the
 * page's first-frame answer when that has come.
 */
function usePlatformKey(): string | null {
  const [key, setKey] = useState(() => platformKeyOf(earlyAnswer("get_platform")));
  useEffect(() => {
    let live = true;
    getPlatform().then(
      (platform) => {
        if (live && typeof platform === "string") setKey(platformKeyOf(platform));
      },
      () => {},
    );
    return () => {
      live = false;
    };
  }, []);
  return key;
}

// Under the picture (which may be transparent at the top) and while it loads.
const CARD_GROUND = "radial-gradient(120% 150% at 85% 0%, #3f2e66 0%, #231e41 48%, #1a1530 100%)";
const CARD_SHADOW = "0 18px 60px rgba(10, 6, 30, 0.55)";
// The card's inner 1-pixel ring, drawn as a border of its own rather than as an inset shadow:
// every step of the picture's drift repaints the card, and a web view drawing without a GPU
// paints an inset shadow as a masked layer over the whole card, a third of each step's cost.
// Under the picture, where the inset shadow was.
const CARD_RING = { border: "1px solid rgba(139, 144, 255, 0.08)", borderRadius: 15 } as const;

/**
 * The large card at the centre of the main page: the game's title over a picture of the day,
 * the one action button, and the box that tells what the launcher knows or is doing.
 */
export function HeroCard(props: HeroCardProps): ReactElement {
  const { hero, server, branch } = props;
  const { status, checking: isChecking } = hero.check;
  const { game } = hero;
  const { updating: isUpdating, updateProgress } = game;
  const { t, i18n } = useTranslation();
  const [background] = useState(() => heroBackgroundFor(new Date()));
  const platformKey = usePlatformKey();

  // Until the first check has ended the card says nothing about the install: the button is busy
  // and the line holds a placeholder, so no frame shows a state the answer then contradicts.
  const { known } = hero.check;
  useFirstFrameKnown("status", known);
  const button = known
    ? buttonState(status, {
        isChecking,
        isLaunching: game.launching,
        isRunning: game.running,
        isUpdating,
      })
    : FIRST_CHECK_BUTTON;
  const line = statusLine({ status, isChecking, isUpdating, updateProgress, branch });
  const lineText = known ? t(line.key, line.values) : "";
  const platform = platformKey && known ? t(platformKey) : null;
  const badge = playtimeBadge(game.playtime, Date.now(), i18n.language);

  const press = () => void (button.action === "play" ? game.play() : game.update());

  return (
    <section
      data-region="hero-card"
      className="relative overflow-hidden rounded-2xl border border-vantorel-border/60"
      style={{ boxShadow: CARD_SHADOW, background: CARD_GROUND }}
    >
      <div aria-hidden="true" className="pointer-events-none absolute inset-0" style={CARD_RING} />
      <HeroBackdrop background={background} />
      {badge && <PlaytimeBadge text={t(badge.key, badge.values)} />}
      <div className="relative flex min-h-[280px] flex-col justify-end p-6 sm:p-7">
        <h2
          className="font-display text-5xl leading-none text-vantorel-text sm:text-6xl"
          style={{ textShadow: "0 4px 22px rgba(8, 4, 24, 0.9), 0 2px 4px rgba(0, 0, 0, 0.65)" }}
        >
          Vantorel
        </h2>
        <div className="mt-5 flex flex-col gap-3 sm:flex-row sm:items-stretch">
          <ActionButton state={button} onPress={press} />
          <div
            data-testid="hero-status-box"
            aria-busy={!known || undefined}
            className="relative flex min-h-[60px] min-w-0 flex-1 flex-col justify-center overflow-hidden rounded-xl border border-white/10 bg-vantorel-bg-darker/60 px-4 py-2.5 shadow-[inset_0_1px_0_rgba(255,255,255,0.05)] backdrop-blur-md"
          >
            <div className="flex min-w-0 items-start gap-3">
              <p
                data-testid="hero-status"
                data-first-frame="status"
                title={platform ? `${lineText} · ${platform}` : lineText || undefined}
                className="min-w-0 flex-1 truncate text-[15px] font-semibold leading-6 text-vantorel-text"
              >
                {!known && (
                  <span
                    aria-hidden="true"
                    className="inline-block h-3 w-44 max-w-full animate-pulse rounded bg-white/10 align-middle motion-reduce:animate-none"
                  />
                )}
                {lineText}
                {platform && (
                  <span className="font-normal text-vantorel-text-muted"> · {platform}</span>
                )}
              </p>
              <BranchChip branch={branch} />
            </div>
            <ServerLine serverStatus={server.serverStatus} playerCount={server.playerCount} />
            {isUpdating && <ProgressBar percent={progressBarPercent(updateProgress)} />}
          </div>
        </div>
      </div>
    </section>
  );
}
