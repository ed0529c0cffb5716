// The window's interface language, written by the settings store.
export type Language = 'ru' | 'uk' | 'en';

let language: string = 'ru';

/** Any value is kept; lookups treat everything but "uk" and "en" as Russian. */
export function setLanguage(value: string): void {
  language = value;
  // The page's own language follows, so the engine's text handling (and a test of a window that
  // shows no text yet) sees which one is in use.
  if (typeof document !== 'undefined') document.documentElement.lang = ['ru', 'uk', 'en'][languageIndex()];
}

export function currentLanguage(): string {
  return language;
}

/** The triple index of the current language: Russian 0, Ukrainian 1, English 2. */
export function languageIndex(): 0 | 1 | 2 {
  if (language === 'uk') return 1;
  if (language === 'en') return 2;
  return 0;
}
