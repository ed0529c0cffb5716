// @vitest-environment happy-dom
import { describe, expect, it } from 'vitest';
import { installFakeBridge } from '../../e2e/fake-bridge';
import { blobToBase64, errorText, revealInFolder } from './shared';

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
