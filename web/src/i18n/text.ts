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

/** Values a text takes, by the name its `{name}` placeholders give them. */
type TextValues = Readonly<Record<string, string | number>>;

/** A screen's own texts: the table its `texts.ts` declares, read by key in the current language.
 * Words several screens share live in the dictionary (`lookupText`); every other text a screen
 * shows is a row of its table, read through the function this answers. A text that takes values
 * names them as `{name}` in each language, so every language places them where its grammar wants. */
export function textTable<Key extends string>(
  table: Readonly<Record<Key, TextTriple>>,
): (key: Key, values?: TextValues) => string {
  return (key, values) => {
    const [ru, uk, en]: TextTriple = table[key];
    const text = pickText(ru, uk, en);
    return values ? fillText(text, values) : text;
  };
}

// One pass over the text: a value that itself holds "{name}" stays as it is, and a placeholder
// without a value stays visible rather than vanishing.
function fillText(text: string, values: TextValues): string {
  return text.replace(/\{(\w+)\}/g, (placeholder, name: string) =>
    Object.hasOwn(values, name) ? String(values[name]) : placeholder,
  );
}
