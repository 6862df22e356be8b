import type { ReactElement } from "react";
import type { NewsItem } from "../../../bridge";
import type { InternalLinkTarget } from "./types";

export interface NewsSectionProps {
  items: readonly NewsItem[];
  /** The first load of this page has not finished yet. */
  isLoading: boolean;
  onOpenInternalLink: (target: InternalLinkTarget) => void;
}

/** The news section's place on the main page, below the Explore tiles. */
export const NewsSection: (props: NewsSectionProps) => ReactElement | null = () => null;
