/** Where an internal link opens: the in-app browser overlay's target. */
export interface InternalLinkTarget {
  /** Absolute https address. */
  url: string;
  /** "Wiki" or "Armory" (the same in every language). */
  title: "Wiki" | "Armory";
  /** The wiki or armory host; informational. */
  host: string;
}
