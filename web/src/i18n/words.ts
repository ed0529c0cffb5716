// Word tests and cuts shared by the pages' texts. JavaScript's `\b` knows only ASCII letters, so a
// Cyrillic word would have no boundary at all: these lookarounds count every alphabet's letters,
// digits and the underscore as word characters (patterns using them need the `u` flag).
export const WORD_START = '(?<![\\p{L}\\p{N}_])';
export const WORD_END = '(?![\\p{L}\\p{N}_])';

/** The first `max` UTF-16 units of a text followed by "…" when it was longer; a cut never splits
 * a surrogate pair, whose lone half the back end's JSON reader would refuse. */
export function cutText(text: string, max: number): string {
  if (text.length <= max) return text;
  const code = text.charCodeAt(max - 1);
  const end = code >= 0xd800 && code <= 0xdbff ? max - 1 : max;
  return text.slice(0, end) + '…';
}
