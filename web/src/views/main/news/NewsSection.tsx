import type { ReactElement } from "react";
import type { News } from "./useNews";

export interface NewsSectionProps {
  /** The list, whether the first load has finished, and the internal link opener. */
  news: News;
}

/** The news section's place on the main page, below the Explore tiles. */
export const NewsSection: (props: NewsSectionProps) => ReactElement | null = () => null;
