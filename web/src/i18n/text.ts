import { TextDictionary } from './dictionary';
import { languageIndex } from './language';

/** The dictionary text of a key in the current language; an unknown key answers itself. */
export function lookupText(key: string): string {
  const triple = (TextDictionary as Record<string, readonly string[]>)[key];
  return triple ? triple[languageIndex()] : key;
}

/** One of three texts by the current language. */
export function pickText(ru: string, uk: string, en: string): string {
  return [ru, uk, en][languageIndex()];
}
