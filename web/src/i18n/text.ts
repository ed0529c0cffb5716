import { TextDictionary, type TextTriple } from './dictionary';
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

/** A screen's own texts: the table its `texts.ts` declares, read by key in the current language.
 * Words several screens share live in the dictionary (`lookupText`); every other text a screen
 * shows is a row of its table, read through the function this answers. */
export function textTable<Key extends string>(table: Readonly<Record<Key, TextTriple>>): (key: Key) => string {
  return (key) => {
    const [ru, uk, en]: TextTriple = table[key];
    return pickText(ru, uk, en);
  };
}
