import { afterEach, describe, expect, it } from 'vitest';
import { formatBytes, formatDate, formatDuration } from './format';
import { setLanguage } from './language';

describe('formats of the interface language', () => {
  afterEach(() => setLanguage('ru'));

  it.each([
    ['ru', '5m', '5 мин'],
    ['uk', '5m', '5 хв'],
    ['en', '5m', '5 min'],
    ['ru', '1h', '1 ч'],
    ['ru', '1h30m', '1 ч 30 мин'],
    ['en', '30s', '30 s'],
    ['ru', '-1m', '-1m'],
    ['ru', 'soon', 'soon'],
  ])('%s writes %j as %j', (language, text, expected) => {
    setLanguage(language);
    expect(formatDuration(text)).toBe(expected);
  });

  it('writes a date day first in Russian and Ukrainian', () => {
    const day = new Date(2026, 11, 18, 12);
    setLanguage('ru');
    expect(formatDate(day)).toBe('18.12.2026');
    setLanguage('uk');
    expect(formatDate(day)).toBe('18.12.2026');
  });
});

describe('formatBytes', () => {
  it.each([
    [0, '0 КБ'],
    [1499, '1 КБ'],
    [999_499, '999 КБ'],
    [999_999, '1000 КБ'],
    [1_000_000, '1 МБ'],
    [4_700_000_000 - 1, '4.7 ГБ'],
    [999_999_999, '1000 МБ'],
    [1_000_000_000, '1.0 ГБ'],
    [1_500_000_000, '1.5 ГБ'],
  ])('%d bytes read %s', (bytes, text) => {
    expect(formatBytes(bytes)).toBe(text);
  });

  it('names the units in the interface language', () => {
    setLanguage('en');
    try {
      expect([formatBytes(2_000), formatBytes(5_000_000), formatBytes(3_200_000_000)]).toEqual(['2 KB', '5 MB', '3.2 GB']);
    } finally {
      setLanguage('ru');
    }
  });
});
