import { afterEach, describe, expect, it } from 'vitest';
import { setLanguage } from './language';
import { lookupText, pickText } from './text';

describe('lookupText and pickText', () => {
  afterEach(() => setLanguage('ru'));

  it.each([
    ['ru', 'Новый чат', 'Рус'],
    ['uk', 'Новий чат', 'Укр'],
    ['en', 'New chat', 'Eng'],
    ['de', 'Новый чат', 'Рус'],
    ['', 'Новый чат', 'Рус'],
  ])('language %j picks %j', (language, dictionary, inline) => {
    setLanguage(language);
    expect(lookupText('newChat')).toBe(dictionary);
    expect(pickText('Рус', 'Укр', 'Eng')).toBe(inline);
  });

  it('answers an unknown key with the key itself', () => {
    setLanguage('en');
    expect(lookupText('noSuchKey')).toBe('noSuchKey');
  });
});
