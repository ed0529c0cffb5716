import { afterEach, describe, expect, it } from 'vitest';
import { formatDate, formatDuration } from './format';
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
