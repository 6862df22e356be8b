import { useTranslation } from "react-i18next";
import type { BannerSink } from "../../../lib/banner";
import type { ShowToast } from "../../../lib/toast";
import { useGameActions } from "./useGameActions";
import { useStatusCheck } from "./useStatusCheck";

/**
 * The hero card's state: the game's update status with the check that reads it, and the play
 * and update actions behind the card's button (an update ends with a status check).
 */
export function useHero(options: { banner: BannerSink; showToast: ShowToast }) {
  const { banner, showToast } = options;
  const { t } = useTranslation();
  const check = useStatusCheck(banner);
  const game = useGameActions({ showToast, runStatusCheck: check.run, t });
  return { check, game };
}

export type Hero = ReturnType<typeof useHero>;
