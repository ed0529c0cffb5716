export { TextDictionary } from './dictionary';
export type { TextKey, TextTriple } from './dictionary';
export { currentLanguage, setLanguage } from './language';
export type { Language } from './language';
export { lookupText, pickText, textTable } from './text';
export { formatBytes, formatDate, formatDateTime, formatDuration } from './format';
