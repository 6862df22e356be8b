import type { ReactElement } from "react";
import type { InternalLinkTarget } from "./types";

export interface InAppBrowserProps {
  target: InternalLinkTarget | null;
  /** Clears the target. */
  onClose: () => void;
}

/** The in-app browser overlay's layer, above every other while it has a target. */
export const InAppBrowser: (props: InAppBrowserProps) => ReactElement | null = () => null;
