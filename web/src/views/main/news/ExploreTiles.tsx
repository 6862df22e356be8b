import type { ReactElement } from "react";
import type { InternalLinkTarget } from "./types";

export interface ExploreTilesProps {
  onOpenInternal: (target: InternalLinkTarget) => void;
}

/** The Explore tiles' place on the main page, below the hero card. */
export const ExploreTiles: (props: ExploreTilesProps) => ReactElement | null = () => null;
