import { describe, expect, it } from 'vitest';
import { bytesToBase64, clampNumber, hexColorOr, listOf, numberOr } from './values';

describe('numberOr', () => {
  it.each([
    [3.5, 3.5],
    [0, 0],
    [-2, -2],
    ['2', 7],
    [NaN, 7],
    [Infinity, 7],
    [null, 7],
    [undefined, 7],
    [true, 7],
    [[1], 7],
  ])('%j with default 7 gives %j', (value, expected) => {
    expect(numberOr(value, 7)).toBe(expected);
  });
});

describe('clampNumber', () => {
  it.each([
    [5, 5],
    [-1, 0],
    [11, 10],
    [NaN, 0],
    [-Infinity, 0],
    [Infinity, 0],
    ['5', 0],
    [null, 0],
  ])('%j within 0..10 gives %j', (value, expected) => {
    expect(clampNumber(value, 0, 10)).toBe(expected);
  });
});

describe('hexColorOr', () => {
  it.each([
    ['#fff', '#fff'],
    ['#A1b2C3', '#A1b2C3'],
    ['#12345678', '#12345678'],
    ['#1234', '#1234'],
    ['#12', 'dflt'],
    ['#123456789', 'dflt'],
    ['fff000', 'dflt'],
    ['#ggg', 'dflt'],
    ['red', 'dflt'],
    [' #fff', 'dflt'],
    ['#fff\n', 'dflt'],
    [0xffffff, 'dflt'],
    [null, 'dflt'],
  ])('%j gives %j', (value, expected) => {
    expect(hexColorOr(value, 'dflt')).toBe(expected);
  });
});

describe('bytesToBase64', () => {
  it('matches the standard encoding with padding, across the piece boundary too', () => {
    for (const length of [0, 1, 2, 3, 32767, 32768, 32769, 100000]) {
      const bytes = new Uint8Array(length).map((_, i) => (i * 31 + 7) & 0xff);
      expect(bytesToBase64(bytes)).toBe(Buffer.from(bytes).toString('base64'));
      expect(bytesToBase64(bytes.buffer)).toBe(Buffer.from(bytes).toString('base64'));
    }
  });
});

describe('listOf', () => {
  it('takes a missing list as empty and refuses any other kind with its name', () => {
    expect(listOf(undefined, 'objects')).toEqual([]);
    expect(listOf(null, 'objects')).toEqual([]);
    expect(listOf([1], 'objects')).toEqual([1]);
    for (const value of [3, true, false, {}, 'text']) {
      expect(() => listOf(value, 'objects')).toThrow(new TypeError('«objects» должен быть списком'));
    }
  });
});
