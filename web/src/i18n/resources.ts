// The translation tables of all fifteen languages, bundled into the page (nothing is fetched).
import be from "./locales/be.json";
import bg from "./locales/bg.json";
import de from "./locales/de.json";
import en from "./locales/en.json";
import es from "./locales/es.json";
import fr from "./locales/fr.json";
import it from "./locales/it.json";
import nl from "./locales/nl.json";
import pl from "./locales/pl.json";
import pt from "./locales/pt.json";
import ru from "./locales/ru.json";
import tl from "./locales/tl.json";
import uk from "./locales/uk.json";
import vi from "./locales/vi.json";
import zh from "./locales/zh.json";
import type { LanguageCode } from "./languages";

export type TranslationTree = { [key: string]: string | TranslationTree };

export const TRANSLATIONS: Record<LanguageCode, TranslationTree> = {
  en,
  uk,
  vi,
  es,
  zh,
  pt,
  ru,
  be,
  bg,
  pl,
  it,
  fr,
  de,
  nl,
  tl,
};
