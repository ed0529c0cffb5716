// An answer's Markdown made fit for reading aloud: code is named rather than spelled out, and
// markup characters are dropped.

const FENCED_CODE = /```[\s\S]*?```/g;
const INLINE_CODE = /`([^`]*)`/g;
const IMAGE = /!\[[^\]]*\]\([^)]*\)/g;
const LINK = /\[([^\]]*)\]\([^)]*\)/g;
const MARKUP = /[#*_>|~-]{1,3}/g;
const WHITE_SPACE = /\s+/g;

export function speechText(text: string): string {
  return text
    .replace(FENCED_CODE, ' (код) ')
    .replace(INLINE_CODE, '$1')
    .replace(IMAGE, '')
    .replace(LINK, '$1')
    .replace(MARKUP, ' ')
    .replace(WHITE_SPACE, ' ')
    .trim();
}
