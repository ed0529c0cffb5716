// Durations, sizes and dates as the interface language writes them, never the model server's "5m" or the
// engine's default locale.
import { languageIndex } from './language';

const LOCALES = ['ru-RU', 'uk-UA', 'en-GB'] as const;
const UNITS: Record<string, readonly [string, string, string]> = {
  h: ['ч', 'год', 'h'],
  m: ['мин', 'хв', 'min'],
  s: ['с', 'с', 's'],
};
const BYTE_UNITS = {
  gb: ['ГБ', 'ГБ', 'GB'],
  mb: ['МБ', 'МБ', 'MB'],
  kb: ['КБ', 'КБ', 'KB'],
} as const;

/** A duration in the model server's form ("5m", "1h30m", "30s") in words of the interface language;
 * a text of another form comes back unchanged. */
export function formatDuration(text: string): string {
  const parts = /^(?:(\d+)h)?(?:(\d+)m)?(?:(\d+)s)?$/.exec(text.trim());
  if (!parts || text.trim() === '') return text;
  const index = languageIndex();
  return (['h', 'm', 's'] as const)
    .map((unit, at) => (parts[at + 1] ? `${Number(parts[at + 1])} ${UNITS[unit][index]}` : ''))
    .filter((part) => part !== '')
    .join(' ');
}

/** A byte count in decimal units of the interface language, as the pages show sizes. */
export function formatBytes(bytes: number): string {
  const index = languageIndex();
  if (bytes >= 1_000_000_000) return `${(bytes / 1_000_000_000).toFixed(1)} ${BYTE_UNITS.gb[index]}`;
  if (bytes >= 1_000_000) return `${(bytes / 1_000_000).toFixed(0)} ${BYTE_UNITS.mb[index]}`;
  return `${(bytes / 1000).toFixed(0)} ${BYTE_UNITS.kb[index]}`;
}

/** A day, as the interface language writes dates. */
export function formatDate(at: number | string | Date): string {
  return new Date(at).toLocaleDateString(LOCALES[languageIndex()]);
}

/** A day and time, as the interface language writes them. */
export function formatDateTime(at: number | string | Date): string {
  return new Date(at).toLocaleString(LOCALES[languageIndex()], { dateStyle: 'short', timeStyle: 'short' });
}
