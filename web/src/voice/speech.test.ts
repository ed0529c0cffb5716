import { afterEach, describe, expect, it, vi } from 'vitest';
import { chooseVoice, speakText } from './speech';
import { speechText } from './speechText';

describe('speechText', () => {
  it.each([
    ['an answer of one fenced block', '```python\nprint("hi")\n```', '(код)'],
    ['code between words', 'Вот:\n```js\nlet a = 1;\n```\nГотово.', 'Вот: (код) Готово.'],
    ['inline code', 'Запустите `npm test` ещё раз', 'Запустите npm test ещё раз'],
    ['an image and a link', 'См. ![схема](a.png) и [документацию](https://x.org/doc)', 'См. и документацию'],
    ['headings, emphasis and lists', '## Итог\n\n**Важно**: _да_\n- один\n- два\n> цитата', 'Итог Важно : да один два цитата'],
    ['a table', '| a | b |\n|---|---|\n| 1 | 2 |', 'a b 1 2'],
    ['blanks only', '  \n\t ', ''],
  ])('%s', (_case, text, spoken) => {
    expect(speechText(text)).toBe(spoken);
  });
});

const voice = (name: string, lang: string) => ({ name, lang, localService: true }) as SpeechSynthesisVoice;

describe('chooseVoice', () => {
  const voices = [voice('kal', 'en-US'), voice('Irina', 'ru-RU'), voice('Anna', 'RU-ru'), voice('Lesya', 'uk-UA')];

  it.each([
    ['the voice named in the settings', 'Anna', 'en', 'Anna'],
    ['the first of the language when the name is unknown', 'Boris', 'ru', 'Irina'],
    ['the first of the language, in any letter case', '', 'uk', 'Lesya'],
    ['the first voice when none speaks the language', '', 'de', 'kal'],
  ])('%s', (_case, name, language, chosen) => {
    expect(chooseVoice(voices, name, language)?.name).toBe(chosen);
  });

  it('answers none without voices', () => {
    expect(chooseVoice([], 'Anna', 'ru')).toBeNull();
  });
});

describe('speakText', () => {
  afterEach(() => {
    vi.unstubAllGlobals();
  });

  it('resolves at once in a web view without speech synthesis', async () => {
    vi.stubGlobal('speechSynthesis', undefined);
    await expect(speakText('Привет')).resolves.toBeUndefined();
  });
});
