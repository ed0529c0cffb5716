// @vitest-environment happy-dom
import { afterEach, describe, expect, it, vi } from 'vitest';
import { installFakeBridge } from '../../e2e/fake-bridge';
import { chooseSpeaker, localVoices, speakText, stopSpeaking } from './speech';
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

describe('chooseSpeaker', () => {
  const voices = [voice('kal', 'en-US'), voice('Irina', 'ru-RU'), voice('Anna', 'RU-ru'), voice('Lesya', 'uk-UA')];
  const flites = [voice('kal', 'en-US'), voice('slt', 'en-US')];

  it.each([
    ['the voice named in the settings', voices, 'Anna', 'en', 'web Anna'],
    ['the first of the language, in any letter case', voices, '', 'uk', 'web Lesya'],
    ["a name the engine lacks is the service's", voices, 'Russian', 'en', 'system Russian'],
    ["the service's own voice for a language the engine lacks", flites, '', 'ru', 'system null'],
    ['the engine for its own language', flites, '', 'en', 'web kal'],
    ['the service without engine voices', [], '', 'uk', 'system null'],
  ])('%s', (_case, web, name, language, chosen) => {
    const speaker = chooseSpeaker(web, name, language);
    const named = speaker.voice === null ? 'null' : typeof speaker.voice === 'string' ? speaker.voice : speaker.voice.name;
    expect(`${speaker.kind} ${named}`).toBe(chosen);
  });
});

/** A synthesizer like WebKitGTK's: Flite voices with no service address, marked not local, and
 * no event at all for a cancelled utterance. */
function stubSynthesis(voices: Partial<SpeechSynthesisVoice>[]) {
  const spoken: { text: string; voice: string | undefined; lang: string; rate: number }[] = [];
  const synthesis = {
    getVoices: () => voices,
    speak: (u: { text: string; voice: { name: string } | null; lang: string; rate: number }) =>
      spoken.push({ text: u.text, voice: u.voice?.name, lang: u.lang, rate: u.rate }),
    cancel: vi.fn(),
  };
  class Utterance {
    voice: SpeechSynthesisVoice | null = null;
    lang = '';
    rate = 1;
    onend: (() => void) | null = null;
    onerror: (() => void) | null = null;
    constructor(public text: string) {}
  }
  vi.stubGlobal('speechSynthesis', synthesis);
  vi.stubGlobal('SpeechSynthesisUtterance', Utterance);
  return { spoken, synthesis };
}

const flite = (name: string) => ({ name, lang: 'en-US', localService: false, voiceURI: '' });

describe('reading aloud', () => {
  afterEach(() => {
    vi.unstubAllGlobals();
  });

  it('resolves at once in a web view without speech synthesis', async () => {
    vi.stubGlobal('speechSynthesis', undefined);
    await expect(speakText('Привет')).resolves.toBeUndefined();
  });

  it('counts built-in voices as local and leaves network voices out', () => {
    stubSynthesis([
      flite('kal'),
      { name: 'Google русский', lang: 'ru-RU', localService: false, voiceURI: 'Google русский' },
      { name: 'Irina', lang: 'ru-RU', localService: true, voiceURI: 'Irina' },
    ]);
    expect(localVoices().map((v) => v.name)).toEqual(['kal', 'Irina']);
  });

  it('reads a Russian answer with the first local voice when the system has no speech service, at the set rate', async () => {
    installFakeBridge({ tts_speak: { err: 'Служба речи (speech-dispatcher) не запущена' } });
    const { applySettings, defaultSettings } = await import('../stores/settings');
    applySettings({ ...defaultSettings(), language: 'ru', tts_rate: 1.4 });
    const { spoken, synthesis } = stubSynthesis([flite('kal'), flite('slt')]);
    const reading = speakText('**Готово**');
    await vi.waitFor(() => expect(spoken).toEqual([{ text: 'Готово', voice: 'kal', lang: 'en-US', rate: 1.4 }]));
    // The engine never reports the end of a cancelled utterance; the stop itself ends the reading.
    stopSpeaking();
    await expect(reading).resolves.toBeUndefined();
    expect(synthesis.cancel).toHaveBeenCalled();
  });

  it("reads Russian through the system's speech service when the engine has no Russian voice; a stop ends it at once", async () => {
    const bridge = installFakeBridge({
      // The reading answers only when it has ended: far later than the stop.
      tts_speak: { ok: { name: '', lang: 'ru' }, delay: 60_000 },
      tts_stop: { ok: null },
    });
    const { applySettings, defaultSettings } = await import('../stores/settings');
    applySettings({ ...defaultSettings(), language: 'ru', tts_voice: '', tts_rate: 1 });
    const { spoken } = stubSynthesis([flite('kal')]);
    let ended = false;
    const reading = speakText('Привет, мир').then(() => {
      ended = true;
    });
    await vi.waitFor(() => expect(bridge.calls.map((c) => c.name)).toContain('tts_speak'));
    expect(bridge.calls.find((c) => c.name === 'tts_speak')?.args).toEqual({ text: 'Привет, мир', lang: 'ru', voice: null, rate: 1 });
    expect(ended).toBe(false);
    stopSpeaking();
    await reading;
    expect(bridge.calls.map((c) => c.name)).toContain('tts_stop');
    expect(spoken).toEqual([]);
  });

  it('a voice of the service named in the settings reads even a language the engine knows', async () => {
    const bridge = installFakeBridge({ tts_speak: { ok: { name: 'English (America)', lang: 'en' } } });
    const { applySettings, defaultSettings } = await import('../stores/settings');
    applySettings({ ...defaultSettings(), language: 'en', tts_voice: 'English (America)' });
    const { spoken } = stubSynthesis([flite('kal')]);
    await speakText('Hello');
    expect(bridge.calls.filter((c) => c.name === 'tts_speak').map((c) => (c.args as { voice: string }).voice)).toEqual([
      'English (America)',
    ]);
    expect(spoken).toEqual([]);
  });
});
