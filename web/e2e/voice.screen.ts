// The voice assistant in Chromium with a fake microphone fed from a fixture: 1 s of silence,
// 0.6 s of a 440 Hz tone at half scale, 1.9 s of silence, played in a loop from the moment a
// microphone opens. The tone stands in for a spoken phrase; the recognizer is the fake bridge.
import { dirname, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';
import type { FakeCall } from './fake-bridge';
import { usePageSession, type OpenedPage } from './harness';
import { bootReplies } from './replies';
import { installVoiceProbes } from './voice-probes';

const FIXTURE = resolve(dirname(fileURLToPath(import.meta.url)), 'fixtures', 'tone-burst.wav');

const open = usePageSession(
  [
    '--use-fake-device-for-media-stream',
    '--use-fake-ui-for-media-stream',
    `--use-file-for-fake-audio-capture=${FIXTURE}`,
    '--autoplay-policy=no-user-gesture-required',
  ],
  `(${installVoiceProbes.toString()})();`,
);

const SETTINGS = { setup_done: true, default_model: 'qwen3:8b', allow_control: true, language: 'ru' };
// The fake microphone plays in real time, and a loaded machine can lose a phrase of it: the next
// one comes 3.5 s later.
const WAIT = { timeout: 30000, interval: 100 };

async function openMain(settings: Record<string, unknown>, replies: Parameters<typeof bootReplies>[0]) {
  const opened = await open('index.html', bootReplies({ get_settings: { ok: settings }, ...replies }));
  // The microphone runs on real time; the page's timers follow it.
  await opened.page.clock.resume();
  await opened.page.locator('.app').waitFor();
  // The window is drawn before the start-up subscribes to its events; a hotkey before then is lost.
  await expect.poll(() => opened.listenerCount('voice-activate'), WAIT).toBe(1);
  return opened;
}

const voiceStates = async (opened: OpenedPage) =>
  (await opened.emitted())
    .filter((e) => e.event === 'voice-state')
    .map((e) => e.payload as { state: string; text: string });

const callsOf = async (opened: OpenedPage, name: string) =>
  (await opened.calls()).filter((c) => c.name === name).map((c: FakeCall) => c.args as Record<string, unknown>);

const probe = (opened: OpenedPage) =>
  opened.page.evaluate(() => ({
    beeps: window.__voice.beeps,
    microphones: window.__voice.microphones,
    tracks: window.__voice.trackStates(),
    spoken: window.__voice.spoken.map((u) => u.text),
  }));

function wavHeader(base64: string) {
  const bytes = Buffer.from(base64, 'base64');
  return {
    riff: bytes.toString('latin1', 0, 4),
    wave: bytes.toString('latin1', 8, 12),
    rate: bytes.readUInt32LE(24),
    dataBytes: bytes.readUInt32LE(40),
    length: bytes.length,
  };
}

/** Fires the answer's tokens while `chat_send` waits for its reply. */
async function answerWith(opened: OpenedPage, chatId: number, pieces: string[]) {
  await expect.poll(() => callsOf(opened, 'chat_send'), WAIT).toHaveLength(1);
  for (const content of pieces) await opened.fire('chat-token', { chat_id: chatId, content, thinking: '' });
}

/** Asks for a voice command until one hears the phrase, and answers how many were asked. The
 * fake microphone plays in real time: a machine busy enough loses its frames for longer than a
 * command waits for speech, and that command ends "Не расслышал" as it should. */
async function commandUntilHeard(opened: OpenedPage): Promise<number> {
  let commands = 0;
  await expect
    .poll(async () => {
      const states = await voiceStates(opened);
      if (states.some((s) => s.text === 'Распознаю…')) return true;
      const last = states.at(-1);
      if (commands === 0 || (last?.state === 'off' && last.text === 'Не расслышал')) {
        commands += 1;
        await opened.fire('voice-activate', null);
      }
      return false;
    }, { timeout: 120000, interval: 100 })
    .toBe(true);
  return commands;
}

describe('voice assistant', () => {
  it('carries out a voice command: beep, listening, recognising, the answer read aloud', async () => {
    const opened = await openMain(SETTINGS, {
      stt_transcribe: { ok: '  Который час?  ' },
      quick_chat_id: { ok: 42 },
      chat_send: { ok: null, delay: 3000 },
    });
    const commands = await commandUntilHeard(opened);
    await answerWith(opened, 42, ['Десять ', '**утра**.']);
    const lastCommand = async () => (await voiceStates(opened)).slice(-5);
    await expect.poll(async () => (await lastCommand()).at(-1)?.state, WAIT).toBe('off');

    expect(await lastCommand()).toEqual([
      { state: 'listening', text: '' },
      { state: 'thinking', text: 'Распознаю…' },
      { state: 'thinking', text: 'Который час?' },
      { state: 'speaking', text: 'Десять **утра**.' },
      { state: 'off', text: '' },
    ]);
    const [transcribed] = await callsOf(opened, 'stt_transcribe');
    expect({ ...transcribed, wavB64: undefined }).toEqual({ wavB64: undefined, lang: 'ru', model: null });
    const wav = wavHeader(String(transcribed.wavB64));
    expect(wav).toMatchObject({ riff: 'RIFF', wave: 'WAVE', rate: 16000, length: 44 + wav.dataBytes });
    // In whole frames: the tone (four to six frames), up to four frames before it, and the 1300 ms
    // of silence that ended it.
    expect(wav.dataBytes % 4096).toBe(0);
    expect(wav.dataBytes / 4096).toBeGreaterThanOrEqual(4 + 11);
    expect(wav.dataBytes / 4096).toBeLessThanOrEqual(4 + 6 + 11);
    expect((await callsOf(opened, 'chat_send'))[0]).toEqual({
      chatId: 42,
      content: 'Который час?',
      images: [],
      opts: { model: 'qwen3:8b', think: false, tools: true, use_kb: false, language: 'ru' },
    });
    expect(await probe(opened)).toEqual({
      beeps: Array(commands).fill(880),
      microphones: commands,
      tracks: Array(commands).fill('ended'),
      spoken: ['Десять утра .'],
    });
  });

  it('reads a rejected send aloud as its error', async () => {
    const opened = await openMain(SETTINGS, {
      stt_transcribe: { ok: 'Привет' },
      quick_chat_id: { ok: 42 },
      chat_send: { err: 'Ollama 404: model "qwen3:8b" not found' },
    });
    await opened.fire('voice-activate', null);
    // The states come along so that a failure shows how far the command got.
    const seen = async () => ({ spoken: (await probe(opened)).spoken, states: await voiceStates(opened) });
    await expect.poll(seen, WAIT).toEqual({
      spoken: ['Ollama 404: model "qwen3:8b" not found'],
      states: [
        { state: 'listening', text: '' },
        { state: 'thinking', text: 'Распознаю…' },
        { state: 'thinking', text: 'Привет' },
        { state: 'speaking', text: 'Ollama 404: model "qwen3:8b" not found' },
        { state: 'off', text: '' },
      ],
    });
  });

  it('with the microphone muted says so and records nothing', async () => {
    const opened = await openMain({ ...SETTINGS, mic_muted: true }, {});
    await opened.fire('voice-activate', null);
    await opened.page.locator('.toast', { hasText: 'Микрофон выключен' }).waitFor();
    expect(await probe(opened)).toMatchObject({ beeps: [], microphones: 0 });
    expect(await voiceStates(opened)).toEqual([]);
  });

  it('follows settings-changed, and a voice-activate during the wait records on the loop microphone', async () => {
    const opened = await openMain(SETTINGS, {
      stt_status: { ok: { binary: true, models: ['base', 'tiny'] } },
      // The loop's first phrase is no wake phrase; then the command's text.
      stt_transcribe: [{ ok: 'шум за окном' }, { ok: 'Который час?' }, { ok: 'шум' }],
      quick_chat_id: { ok: 42 },
      chat_send: { ok: null },
    });
    await opened.fire('settings-changed', { ...SETTINGS, wake_word: true });
    await expect.poll(() => voiceStates(opened), WAIT).toEqual([{ state: 'wake', text: '' }]);
    await expect.poll(() => callsOf(opened, 'stt_transcribe'), WAIT).toHaveLength(1);
    expect((await callsOf(opened, 'stt_transcribe'))[0].model).toBe('tiny');

    // The loop now waits for its next phrase.
    await opened.fire('voice-activate', null);
    await expect.poll(() => callsOf(opened, 'chat_send'), WAIT).toHaveLength(1);
    await expect.poll(async () => (await voiceStates(opened)).at(-1), WAIT).toEqual({ state: 'wake', text: '' });
    const transcribed = await callsOf(opened, 'stt_transcribe');
    expect(transcribed[1].model).toBeNull();
    expect(await probe(opened)).toMatchObject({ beeps: [880], microphones: 1, tracks: ['live'] });

    await opened.fire('settings-changed', { ...SETTINGS, wake_word: false });
    await expect.poll(async () => (await voiceStates(opened)).at(-1), WAIT).toEqual({ state: 'off', text: '' });
    expect((await probe(opened)).tracks).toEqual(['ended']);
  });

  it('wakes on the wake phrase and takes the command on the same microphone', async () => {
    const opened = await openMain(
      { ...SETTINGS, wake_word: true },
      {
        stt_status: { ok: { binary: true, models: ['small'] } },
        stt_transcribe: [{ ok: 'Привет, Норва!' }, { ok: 'Включи музыку' }, { ok: 'шум' }],
        quick_chat_id: { ok: 5 },
        chat_send: { ok: null },
      },
    );
    await expect.poll(() => callsOf(opened, 'chat_send'), WAIT).toHaveLength(1);
    expect((await callsOf(opened, 'chat_send'))[0].content).toBe('Включи музыку');
    expect((await callsOf(opened, 'stt_transcribe')).map((c) => c.model).slice(0, 2)).toEqual(['small', null]);
    await expect.poll(async () => (await voiceStates(opened)).at(-1), WAIT).toEqual({ state: 'wake', text: '' });
    expect(await probe(opened)).toMatchObject({ beeps: [880], microphones: 1, tracks: ['live'] });
  });
});
