import { describe, expect, it } from 'vitest';
import { isWakePhrase } from './wakePhrase';

describe('isWakePhrase', () => {
  it.each([
    'Привет, Norva',
    'привет, norva!',
    'ПРИВЕТ НОРВА',
    'hey Norva',
    'Hello, Norwa.',
    'Привіт, Норво',
    'Привит нарва',
    'Hi, Narva, what time is it?',
    // "hi" inside another word still counts as a greeting.
    'this Norva',
    'Норва, привет',
  ])('wakes on «%s»', (text) => {
    expect(isWakePhrase(text)).toBe(true);
  });

  it.each([
    'Norva',
    'Норва, который час?',
    'Привет',
    'hey there',
    '',
    // The name has to begin a word.
    'привет, Енорва',
    'Привет, Нова',
  ])('stays asleep on «%s»', (text) => {
    expect(isWakePhrase(text)).toBe(false);
  });
});
