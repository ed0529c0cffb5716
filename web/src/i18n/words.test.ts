import { describe, expect, it } from 'vitest';
import { cutText, WORD_END, WORD_START } from './words';

describe('word boundaries', () => {
  const code = new RegExp(`${WORD_START}код|мод${WORD_END}`, 'iu');

  it.each([
    ['мой код не работает', true],
    ['Код ошибки', true],
    ['(код)', true],
    ['штрихкод', false],
    ['_код', false],
    ['сделай мод', true],
    ['мод, пожалуйста', true],
    ['модель', false],
    ['мод2', false],
  ])('%s → %s', (text, matches) => {
    expect(code.test(text)).toBe(matches);
  });
});

describe('cutText', () => {
  it.each([
    ['abc', 3, 'abc'],
    ['abcd', 3, 'abc…'],
    ['', 5, ''],
    ['ab😀cd', 3, 'ab…'],
    ['ab😀cd', 4, 'ab😀…'],
  ])('%j cut to %i → %j', (text, max, cut) => {
    expect(cutText(text, max)).toBe(cut);
  });
});
