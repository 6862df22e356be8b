/** A text of the card before translation: its key and the values of its placeholders. */
export interface KeyedText {
  key: string;
  values?: Record<string, string>;
}
