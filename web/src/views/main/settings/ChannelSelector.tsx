import type { ReactElement } from "react";
import type { DevState } from "./useDevState";

export interface ChannelSelectorProps {
  /** The effective branch and whether a switch is under way. */
  dev: DevState;
}

/** The main page's game channel selector, between the banner and the hero card. */
export const ChannelSelector: (props: ChannelSelectorProps) => ReactElement | null = () => null;
