import { describe, expect, it } from 'vitest';
import { installFakeBridge } from '../../e2e/fake-bridge';
import { setLanguage } from '../i18n';
import { blobToBase64, errorText, formatBytes, revealInFolder } from './shared';

describe('errorText', () => {
  it.each([
    ['a text reason unchanged', 'Модель не выбрана', 'Модель не выбрана'],
    ['a thrown error as its message, no prefix', new TypeError('bad input'), 'bad input'],
    ['an object as its JSON text', { code: 5, why: 'x' }, '{"code":5,"why":"x"}'],
    ['null as its JSON text', null, 'null'],
    ['a number as its JSON text', 42, '42'],
    ['undefined as a word', undefined, 'undefined'],
  ])('shows %s', (_case, reason, text) => {
    expect(errorText(reason)).toBe(text);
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

describe('blobToBase64', () => {
  it('answers the data URL after its first comma', async () => {
    expect(await blobToBase64(new Blob(['hi,there'], { type: 'text/plain' }))).toBe(
      btoa('hi,there'),
    );
  });

  it('answers an empty text for an empty blob', async () => {
    expect(await blobToBase64(new Blob([]))).toBe('');
  });
});

describe('revealInFolder', () => {
  it('sends one path as a list of one, and a list as it is', async () => {
    const fake = installFakeBridge({});
    await revealInFolder('/home/u/a.png');
    await revealInFolder(['/a', '/b']);
    expect(fake.calls.map((c) => [c.name, c.args])).toEqual([
      ['opener.reveal', [['/home/u/a.png']]],
      ['opener.reveal', [['/a', '/b']]],
    ]);
  });
});
