// The target languages and the translator's instructions, shared by every place that translates:
// this screen, the vision screen's overlay translation and the island's selection translation.

/** Each language named in its own language; the chosen name itself goes to the model. */
export const TranslateLanguages = [
  'Русский',
  'Українська',
  'English',
  'Deutsch',
  'Français',
  'Español',
  'Italiano',
  'Polski',
  'Português',
  'Türkçe',
  '中文',
  '日本語',
  '한국어',
  'العربية',
] as const;

export function translatorPrompt(target: string): string {
  return (
    "You are a professional translator. Translate the user's text into " +
    target +
    '. Preserve meaning, tone and formatting (Markdown, line breaks, code). Output ONLY the translation, without comments or quotes.'
  );
}

/** The screen's first target: Russian for an English interface, otherwise English. */
export function defaultTranslateTarget(language: string): string {
  return language === 'en' ? 'Русский' : 'English';
}
