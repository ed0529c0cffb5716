// @vitest-environment happy-dom
import { afterEach, describe, expect, it, vi } from 'vitest';
import { installFakeBridge, type FakeControl, type FakeReplies } from '../../e2e/fake-bridge';

let fake: FakeControl;

// A page of its own per test: the wake loop and the command flag are page-wide.
async function page(settings: Record<string, unknown>, replies: FakeReplies = {}) {
  vi.resetModules();
  fake = installFakeBridge({ get_settings: { ok: settings }, save_settings: { ok: null }, ...replies });
  const store = await import('../stores/settings');
  await store.loadSettings();
  const voice = await import('./assistant');
  return { store, voice };
}

const emitted = (event: string) => fake.emitted.filter((e) => e.event === event).map((e) => e.payload);
const names = () => fake.calls.map((c) => c.name);

afterEach(() => {
  vi.unstubAllGlobals();
});

describe('runVoiceCommand', () => {
  it('with the microphone muted only says so', async () => {
    const { voice } = await page({ mic_muted: true });
    await voice.runVoiceCommand();
    expect(emitted('notify')).toEqual([{ text: 'Микрофон выключен' }]);
    expect(emitted('voice-state')).toEqual([]);
  });

  it.each([
    ['ru', 'Голос: Микрофон недоступен'],
    ['uk', 'Голос: Мікрофон недоступний'],
    ['en', 'Voice: Microphone unavailable'],
  ])('in a web view without a microphone interface notifies in %s and settles', async (language, text) => {
    const { voice } = await page({ language });
    await voice.runVoiceCommand();
    expect(emitted('notify')).toEqual([{ text }]);
    expect(emitted('voice-state')).toEqual([{ state: 'off', text: '' }]);
    // The flag is cleared: the next trigger runs again.
    await voice.runVoiceCommand();
    expect(emitted('notify')).toHaveLength(2);
  });

  it('passes the platform refusal on', async () => {
    vi.stubGlobal('navigator', {
      mediaDevices: { getUserMedia: () => Promise.reject(new DOMException('Permission denied', 'NotAllowedError')) },
    });
    const { voice } = await page({});
    await voice.runVoiceCommand();
    expect(emitted('notify')).toEqual([{ text: 'Голос: Permission denied' }]);
  });
});

describe('voiceCommand', () => {
  const chatReplies = (send: FakeReplies[string]): FakeReplies => ({ quick_chat_id: { ok: 7 }, chat_send: send });

  it('asks the quick chat with the voice options and collects only its own answer', async () => {
    const { voice } = await page(
      { default_model: 'qwen3:8b', allow_files: true, language: 'uk' },
      chatReplies({ ok: null, delay: 300 }),
    );
    const done = voice.voiceCommand('Котра година?');
    await vi.waitFor(() => expect(names()).toContain('chat_send'), { interval: 1 });
    fake.fire('chat-token', { chat_id: 7, content: 'Зараз ', thinking: '' });
    fake.fire('chat-token', { chat_id: 3, content: 'інший чат', thinking: '' });
    fake.fire('chat-token', { chat_id: 7, content: '', thinking: 'міркую' });
    fake.fire('chat-token', { chat_id: 7, content: 'десята.', thinking: '' });
    await done;
    expect(fake.calls.find((c) => c.name === 'chat_send')?.args).toEqual({
      chatId: 7,
      content: 'Котра година?',
      images: [],
      opts: { model: 'qwen3:8b', think: false, tools: true, use_kb: false, language: 'uk' },
    });
    expect(emitted('voice-state')).toEqual([
      { state: 'thinking', text: 'Котра година?' },
      { state: 'speaking', text: 'Зараз десята.' },
    ]);
    expect(fake.listenerCount('chat-token')).toBe(0);
  });

  it('reads a rejected send as its error', async () => {
    const { voice } = await page(
      {},
      chatReplies({ err: 'Модель не выбрана. Скачайте модель в разделе «Модели».' }),
    );
    await voice.voiceCommand('Привет');
    expect(emitted('voice-state').at(-1)).toEqual({
      state: 'speaking',
      text: 'Модель не выбрана. Скачайте модель в разделе «Модели».',
    });
    expect(fake.listenerCount('chat-token')).toBe(0);
  });
});

describe('the wake loop', () => {
  it.each([
    ['no recognizer', { binary: false, models: ['base'] }],
    ['no speech model', { binary: true, models: [] }],
  ])('refuses to start with %s', async (_case, status) => {
    const { voice } = await page({}, { stt_status: { ok: status } });
    await expect(voice.startWakeLoop()).rejects.toThrow('Сначала установите распознавание речи (Настройки → Голос)');
    expect(emitted('voice-state')).toEqual([]);
  });

  it('stays off when the microphone cannot open, so that a later start tries again', async () => {
    const { voice } = await page({}, { stt_status: { ok: { binary: true, models: ['tiny'] } } });
    await expect(voice.startWakeLoop()).rejects.toThrow('Микрофон недоступен');
    await expect(voice.startWakeLoop()).rejects.toThrow('Микрофон недоступен');
    expect(names().filter((n) => n === 'stt_status')).toHaveLength(2);
    expect(emitted('voice-state')).toEqual([]);
  });

  const on = { wake_word: true, mic_muted: false };
  it.each([
    ['the wake phrase switched on', { wake_word: false, mic_muted: false }, on, 'start'],
    ['the microphone unmuted', { wake_word: true, mic_muted: true }, on, 'start'],
    ['the wake phrase switched off', on, { wake_word: false, mic_muted: false }, 'stop'],
    ['the microphone muted', on, { wake_word: true, mic_muted: true }, 'stop'],
    ['muted while the wake phrase is off', { wake_word: false, mic_muted: false }, { wake_word: false, mic_muted: true }, 'stop'],
    ['another setting changed', on, { ...on, theme: 'light' }, 'nothing'],
  ])('follows the settings: %s', async (_case, before, after, action) => {
    const { voice } = await page(before, { stt_status: { ok: { binary: false, models: [] } } });
    const follow = voice.wakeLoopFollower({ ...before } as never);
    follow({ ...after } as never);
    await Promise.resolve();
    const started = names().includes('stt_status');
    const stopped = emitted('voice-state').some((s) => (s as { state: string }).state === 'off');
    expect({ started, stopped }).toEqual({ started: action === 'start', stopped: action === 'stop' });
  });
});
