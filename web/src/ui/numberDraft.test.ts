import { describe, expect, it } from 'vitest';
import { draftNumber, settledNumber } from './numberDraft';

describe('a number field being typed', () => {
  it.each([
    ['-', null],
    ['', null],
    ['-5', -5],
    ['05', 5],
    ['+7', 7],
    ['1.5', null],
    ['1e3', null],
    ['12a', null],
    [' 42 ', 42],
  ])('integer text %j stands for %j', (text, expected) => {
    expect(draftNumber(text, true)).toBe(expected);
  });

  it('takes fractions only where they are allowed, and not while the point is the last thing typed', () => {
    expect(draftNumber('1.5', false)).toBe(1.5);
    expect(draftNumber('1.', false)).toBeNull();
    expect(draftNumber('.5', false)).toBe(0.5);
  });

  it('keeps a settled value within bounds and gives the empty value for no text', () => {
    const steps = { min: 0, max: 50, integer: true };
    expect(settledNumber('80', steps)).toBe(50);
    expect(settledNumber('-3', steps)).toBe(0);
    expect(settledNumber('', steps)).toBeNull();
    expect(settledNumber('', { ...steps, empty: 0 })).toBe(0);
    expect(settledNumber('-', { integer: true })).toBeNull();
  });
});
