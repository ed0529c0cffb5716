// @vitest-environment happy-dom
import { beforeEach, describe, expect, it, vi } from 'vitest';
import { installFakeBridge, type FakeControl } from '../../e2e/fake-bridge';
import type { LiveAnswer } from './stream';

type Stream = typeof import('./stream');

let fake: FakeControl;
let stream: Stream;
let done: [number, string | null][];

// Each test gets a fresh page: the store and its page-wide listening flag start anew.
beforeEach(async () => {
  vi.resetModules();
  fake = installFakeBridge({});
  stream = await import('./stream');
  done = [];
  await stream.listenChatEvents((chatId, error) => done.push([chatId, error]));
});

const flush = () => new Promise((resolve) => setTimeout(resolve, 0));

const CHAT = 7;
const token = (content: string, thinking = '') => ['chat-token', { chat_id: CHAT, content, thinking }] as const;
const tool = (name: string, status: string, result?: string) =>
  ['chat-tool', { chat_id: CHAT, name, args: { n: 1 }, status, result }] as const;
const notice = (text: string) => ['chat-notice', { chat_id: CHAT, text }] as const;
const chatDone = (error: string | null = null) => ['chat-done', { chat_id: CHAT, meta: {}, error }] as const;

type Step = readonly [string, unknown] | ((s: Stream) => void);

async function play(steps: Step[]): Promise<LiveAnswer | undefined> {
  for (const step of steps) {
    if (typeof step === 'function') step(stream);
    else fake.fire(step[0], step[1]);
    await flush();
  }
  return stream.getAnswer(CHAT);
}

describe('StreamStore', () => {
  it.each<[string, Step[], Partial<LiveAnswer>]>([
    [
      'a tool call between tokens starts one new paragraph',
      [token('Сейчас '), token('проверю.'), tool('get_volume', 'running'), tool('get_volume', 'done', '40'), token('Громкость 40.')],
      {
        active: true,
        content: 'Сейчас проверю.\n\nГромкость 40.',
        tools: [{ name: 'get_volume', args: { n: 1 }, status: 'done', result: '40' }],
      },
    ],
    [
      'a tool event before any token adds no leading blank line',
      [(s) => s.beginAnswer(CHAT), tool('take_screenshot', 'running'), token('Готово')],
      { active: true, content: 'Готово' },
    ],
    [
      'two running calls of one tool are two entries; a done finishes the first',
      [tool('run_command', 'running'), tool('run_command', 'running'), tool('run_command', 'error', 'отказано')],
      {
        active: false,
        tools: [
          { name: 'run_command', args: { n: 1 }, status: 'error', result: 'отказано' },
          { name: 'run_command', args: { n: 1 }, status: 'running', result: undefined },
        ],
      },
    ],
    [
      'a finished call with no running entry is appended as finished',
      [token('a'), tool('web_search', 'done', 'ok')],
      { content: 'a\n\n', tools: [{ name: 'web_search', args: { n: 1 }, status: 'done', result: 'ok' }] },
    ],
    [
      'tokens and reasoning append; a token for an unbegun chat makes it active',
      [token('', 'Думаю'), token('Ответ', '…')],
      { active: true, content: 'Ответ', thinking: 'Думаю…' },
    ],
    [
      'chat-done ends the answer and keeps its texts',
      [(s) => s.beginAnswer(CHAT), token('Ответ'), notice('Модель загружается'), chatDone()],
      { active: false, content: 'Ответ', notices: ['Модель загружается'] },
    ],
    [
      'clearAnswer while active changes nothing',
      [token('Ответ'), notice('n'), (s) => s.clearAnswer(CHAT)],
      { active: true, content: 'Ответ', notices: ['n'] },
    ],
    [
      'clearAnswer after the end empties all but the notices',
      [token('Ответ', 'м'), tool('x', 'running'), notice('n'), chatDone(), (s) => s.clearAnswer(CHAT)],
      { active: false, content: '', thinking: '', tools: [], notices: ['n'] },
    ],
    [
      'beginAnswer drops the previous notices',
      [notice('старое'), chatDone(), (s) => s.beginAnswer(CHAT)],
      { active: true, content: '', notices: [] },
    ],
    [
      'endAnswer stops a begun answer and keeps its text',
      [(s) => s.beginAnswer(CHAT), token('часть'), (s) => s.endAnswer(CHAT)],
      { active: false, content: 'часть' },
    ],
  ])('%s', async (_name, steps, expected) => {
    expect(await play(steps)).toMatchObject(expected);
  });

  it('endAnswer and clearAnswer create no record; getAnswer never does', async () => {
    stream.endAnswer(CHAT);
    stream.clearAnswer(CHAT);
    expect(stream.getAnswer(CHAT)).toBeUndefined();
    expect(stream.getAnswer(null)).toBeUndefined();
    expect(stream.getAnswer(CHAT)).toBeUndefined();
  });

  it('keeps chats apart and passes every chat-done with its error on', async () => {
    fake.fire('chat-token', { chat_id: 1, content: 'один', thinking: '' });
    fake.fire('chat-token', { chat_id: 2, content: 'два', thinking: '' });
    fake.fire('chat-done', { chat_id: 2, meta: {}, error: 'Ollama 500: out of memory' });
    fake.fire('chat-done', { chat_id: 1, meta: {}, error: null });
    await flush();
    expect(stream.getAnswer(1)).toMatchObject({ active: false, content: 'один' });
    expect(stream.getAnswer(2)).toMatchObject({ active: false, content: 'два' });
    expect(done).toEqual([
      [2, 'Ollama 500: out of memory'],
      [1, null],
    ]);
  });

  it('a second listenChatEvents registers nothing, so each token is appended once', async () => {
    await stream.listenChatEvents(() => done.push([0, 'second']));
    for (const event of ['chat-token', 'chat-tool', 'chat-notice', 'chat-done']) {
      expect(fake.listenerCount(event)).toBe(1);
    }
    expect(await play([token('раз'), chatDone()])).toMatchObject({ content: 'раз' });
    expect(done).toEqual([[CHAT, null]]);
  });

  it('redraws a reader on every change', async () => {
    const { useLiveAnswer } = stream;
    const seen: (string | undefined)[] = [];
    const { createRoot } = await import('react-dom/client');
    const { act, createElement } = await import('react');
    (globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;
    function Reader() {
      seen.push(useLiveAnswer(CHAT)?.content);
      return null;
    }
    const root = createRoot(document.createElement('div'));
    await act(async () => root.render(createElement(Reader)));
    await act(async () => {
      fake.fire('chat-token', { chat_id: CHAT, content: 'при', thinking: '' });
      await flush();
    });
    await act(async () => {
      fake.fire('chat-token', { chat_id: CHAT, content: 'вет', thinking: '' });
      await flush();
    });
    await act(async () => root.unmount());
    expect(seen).toEqual([undefined, 'при', 'привет']);
  });

  it('draws new tokens on the next frame after a quick drawing, waits out the rest after a slow one, and draws other changes at once', async () => {
    vi.useFakeTimers({ toFake: ['requestAnimationFrame', 'cancelAnimationFrame', 'performance'] });
    try {
      const { DrawingPace, useLiveAnswerPerFrame } = stream;
      const { createRoot } = await import('react-dom/client');
      const { act, createElement, useLayoutEffect } = await import('react');
      (globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;
      const pace = new DrawingPace();
      const seen: (string | undefined)[] = [];
      let drawingMs = 0;
      function Reader() {
        pace.start();
        const answer = useLiveAnswerPerFrame(CHAT, pace);
        seen.push(answer?.content);
        useLayoutEffect(() => pace.end(performance.now() + drawingMs));
        return null;
      }
      const root = createRoot(document.createElement('div'));
      await act(async () => root.render(createElement(Reader)));
      const fire = (step: Step) => act(async () => void (typeof step === 'function' ? step(stream) : fake.fire(step[0], step[1])));
      const frames = (count: number) => act(async () => void vi.advanceTimersByTime(count * 16));

      await fire((s) => s.beginAnswer(CHAT));
      await fire(token('а'));
      await fire(token('б'));
      expect(seen.at(-1)).toBe('');
      await frames(1);
      expect(seen.at(-1)).toBe('аб');

      // A drawing of 10 ms: the next waits 40 ms, and the tokens of that time are drawn together.
      drawingMs = 10;
      await fire(token('в'));
      await frames(1);
      expect(seen.at(-1)).toBe('абв');
      await fire(token('г'));
      await frames(2);
      expect(seen.at(-1)).toBe('абв');
      await fire(token('д'));
      await frames(2);
      expect(seen.at(-1)).toBe('абвгд');

      drawingMs = 0;
      await fire(token('е'));
      await fire(notice('Модель загружается'));
      expect(seen.at(-1)).toBe('абвгде');
      await act(async () => root.unmount());
    } finally {
      vi.useRealTimers();
    }
  });

  it('after a drawing however slow, new tokens are drawn within a quarter second of its end', async () => {
    vi.useFakeTimers({ toFake: ['requestAnimationFrame', 'cancelAnimationFrame', 'performance'] });
    try {
      const { DrawingPace, useLiveAnswerPerFrame } = stream;
      const { createRoot } = await import('react-dom/client');
      const { act, createElement, useLayoutEffect } = await import('react');
      (globalThis as { IS_REACT_ACT_ENVIRONMENT?: boolean }).IS_REACT_ACT_ENVIRONMENT = true;
      const pace = new DrawingPace();
      const drawn: { content: string | undefined; at: number }[] = [];
      let drawingMs = 0;
      // The drawing's cost is charged to the page clock, as a slow layout on a loaded machine would.
      function Reader() {
        pace.start();
        const answer = useLiveAnswerPerFrame(CHAT, pace);
        drawn.push({ content: answer?.content, at: performance.now() });
        useLayoutEffect(() => {
          if (drawingMs > 0) vi.advanceTimersByTime(drawingMs);
          pace.end();
        });
        return null;
      }
      const root = createRoot(document.createElement('div'));
      await act(async () => root.render(createElement(Reader)));
      const fire = (step: Step) => act(async () => void (typeof step === 'function' ? step(stream) : fake.fire(step[0], step[1])));
      const frame = () => act(async () => void vi.advanceTimersByTime(16));
      const drawnUntil = async (content: string) => {
        for (let frames = 0; frames < 10_000 && drawn.at(-1)?.content !== content; frames += 1) await frame();
        return drawn.at(-1)!;
      };

      await fire((s) => s.beginAnswer(CHAT));
      for (const costMs of [300, 2000, 5000]) {
        drawingMs = costMs;
        const text = (drawn.at(-1)?.content ?? '') + 'а';
        await fire(token('а'));
        await drawnUntil(text);
        const slowEnd = performance.now();
        drawingMs = 0;
        await fire(token('б'));
        const next = await drawnUntil(text + 'б');
        expect(next.at - slowEnd, `after a drawing of ${costMs} ms`).toBeLessThanOrEqual(250);
      }
      await act(async () => root.unmount());
    } finally {
      vi.useRealTimers();
    }
  });
});
