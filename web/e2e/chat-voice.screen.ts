// The chat screen's voice parts in Chromium with the fake microphone of the voice tests:
// dictation into the text box, and the voice conversation turning around only after the stored
// answer has been read aloud.
import { dirname, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';
import { describe, expect, it } from 'vitest';
import type { FakeReplies } from './fake-bridge';
import { usePageSession, type OpenedPage } from './harness';
import { BRANDED_MODELS, BRANDED_SETTINGS, frameReplies } from './replies';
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

// The fake microphone plays in real time; a loaded machine can lose a phrase of it.
const WAIT = { timeout: 30000, interval: 100 };
const SETTINGS = { setup_done: true, system: 'manual', auto_route: false, default_model: 'qwen3:8b', ...BRANDED_SETTINGS };

async function chatScreen(replies: FakeReplies): Promise<OpenedPage> {
  const o = await open(
    'index.html',
    frameReplies({
      get_settings: { ok: SETTINGS },
      ollama_list: { ok: BRANDED_MODELS },
      ollama_capabilities: { ok: ['completion'] },
      get_messages: { ok: [] },
      ...replies,
    }),
  );
  // The microphone runs on real time; the page's timers follow it.
  await o.page.clock.resume();
  await o.page.locator('.composer textarea').waitFor();
  return o;
}

const argsOf = async (o: OpenedPage, name: string) =>
  (await o.calls()).filter((c) => c.name === name).map((c) => c.args as Record<string, unknown>);

describe('chat voice', () => {
  it('dictation appends the recognised text after a space', async () => {
    const o = await chatScreen({ stt_transcribe: { ok: 'открой блокнот' } });
    const box = o.page.locator('.composer textarea');
    await box.fill('Привет,');
    await o.page.locator('.icon-btn.dictate').click();
    await o.page.locator('.icon-btn.dictate.rec').waitFor();
    expect(await box.getAttribute('placeholder')).toBe('Слушаю…');
    await expect.poll(() => box.inputValue(), WAIT).toBe('Привет, открой блокнот');
    await o.page.locator('.icon-btn.dictate:not(.rec)').waitFor();
    expect(await argsOf(o, 'chat_send')).toEqual([]);
  });

  it('the conversation sends what was said, reads the stored answer, and only then listens again', async () => {
    const o = await chatScreen({
      stt_transcribe: [{ ok: 'Который час?' }, { ok: '' }],
      create_chat: { ok: 42 },
      chat_send: { ok: null },
    });
    await o.page.evaluate(() => {
      window.__voice.autoEnd = false;
    });
    await o.page.locator('.icon-btn.conversation').click();
    await expect.poll(() => argsOf(o, 'chat_send'), WAIT).toHaveLength(1);
    expect((await argsOf(o, 'chat_send'))[0]).toMatchObject({ chatId: 42, content: 'Который час?' });

    // The engine has stored the answer when chat-done comes.
    await o.page.evaluate(() => {
      window.__fake.setReply('get_messages', {
        ok: [
          { id: 1, role: 'user', content: 'Который час?', thinking: '', images: [], meta: null, created_at: Date.now() },
          { id: 2, role: 'assistant', content: 'Десять утра.', thinking: '', images: [], meta: null, created_at: Date.now() },
        ],
      });
    });
    await o.fire('chat-token', { chat_id: 42, content: 'Десять утра.', thinking: '' });
    await o.fire('chat-done', { chat_id: 42, meta: {}, error: null });
    await expect.poll(() => o.page.evaluate(() => window.__voice.spoken.map((u) => u.text)), WAIT).toEqual([
      'Десять утра.',
    ]);
    const microphones = () => o.page.evaluate(() => window.__voice.microphones);
    expect(await microphones()).toBe(1);
    expect(await argsOf(o, 'stt_transcribe')).toHaveLength(1);

    await o.page.evaluate(() => window.__voice.endSpeech());
    await expect.poll(microphones, WAIT).toBe(2);
    await expect.poll(async () => (await argsOf(o, 'stt_transcribe')).length, WAIT).toBeGreaterThanOrEqual(2);

    // Switching off stops any reading and drops the turn that is recording.
    await o.page.locator('.icon-btn.conversation.on').click();
    await o.page.locator('.icon-btn.conversation:not(.on)').waitFor();
    expect(await argsOf(o, 'chat_send')).toHaveLength(1);
  });
});
