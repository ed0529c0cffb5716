import { afterEach, describe, expect, it } from 'vitest';
import { setLanguage } from './language';
import { lookupText, pickText, textTable } from './text';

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

  describe('a text that takes values', () => {
    const text = textTable({
      version: ['Политика, версия {version}.', 'Політика, версія {version}.', 'Policy v{version} is active.'],
      two: ['{a} из {b}', '{a} з {b}', '{a} of {b}'],
    });

    it.each([
      ['ru', 'Политика, версия 7.'],
      ['uk', 'Політика, версія 7.'],
      ['en', 'Policy v7 is active.'],
    ])('%s places the value where its grammar wants', (language, expected) => {
      setLanguage(language);
      expect(text('version', { version: 7 })).toBe(expected);
    });

    it.each([
      ['a value holding a placeholder stays as it is', { a: '{b}', b: 2 }, '{b} из 2'],
      ['a value holding a replacement pattern stays as it is', { a: '$&', b: "$'" }, "$& из $'"],
      ['a placeholder without a value stays visible', { a: 1 }, '1 из {b}'],
    ])('%s', (_case, values, expected) => {
      expect(text('two', values)).toBe(expected);
    });

    it('reads a text with no values unchanged', () => {
      expect(text('two')).toBe('{a} из {b}');
    });
  });
});
