import { useTranslation } from "react-i18next";
import type { Branch } from "../../../bridge";
import { ChannelButtons, ChannelHint } from "./ChannelButtons";
import type { ChannelOption } from "./ChannelButtons";

export interface ChannelSelectorProps {
  /** The effective branch. */
  branch: Branch;
  /** A switch is under way or the game is busy: both buttons are held. */
  busy: boolean;
  onSwitch: (branch: Branch) => void;
}

/**
 * The main page's game channel selector, between the banner and the hero card: Live and Public
 * Test. On Internal Test or Dev neither is selected, so either can be chosen directly.
 */
export function ChannelSelector(props: ChannelSelectorProps) {
  const { t } = useTranslation();
  const options: ChannelOption[] = [
    { value: "prod", label: t("settings.branch.prod") },
    {
      value: "public_test",
      label: t("settings.branch.public_test"),
      selectedStyle: { background: "#b06a1c", color: "#fff7e8" },
    },
  ];
  return (
    <div className="flex flex-col items-end gap-1.5" data-region="channel-selector">
      <div className="flex items-center gap-3">
        <span className="ecosystem-section-label">{t("settings.branch.label")}</span>
        <ChannelButtons
          label={t("settings.branch.label")}
          options={options}
          current={props.branch}
          busy={props.busy}
          onSwitch={props.onSwitch}
          className="ecosystem-control-surface flex gap-1 p-1"
        />
      </div>
      {props.branch === "public_test" && (
        <ChannelHint text={t("settings.branch.hint_public_test")} />
      )}
    </div>
  );
}
