import type { ReactElement } from "react";
import type { Branch } from "../../../bridge";

export interface ChannelSelectorProps {
  branch: Branch;
  busy: boolean;
  onSwitch?: (branch: Branch) => void;
}

/** The main page's game channel selector, between the banner and the hero card. */
export const ChannelSelector: (props: ChannelSelectorProps) => ReactElement | null = () => null;
