import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import {
  appendTail,
  createNoticeBoard,
  islandSize,
  nextOperatorLine,
  selectionTarget,
  statusLine,
  type Notice,
  type StatusSource,
} from './islandLogic';

describe('selection target', () => {
  it.each([
    ['Hello, world', 'ru', 'Русский'],
    ['Hello, world', 'en', 'Русский'],
    ['Hello, world', 'uk', 'Українська'],
    ['Guten Tag, wie geht es?', 'en', 'Русский'],
    ['Привет, мир', 'ru', 'English'],
    ['Привіт', 'uk', 'English'],
    ['ЇЖАК', 'en', 'English'],
    ['ґанок', 'ru', 'English'],
    ['mixed ё', 'uk', 'English'],
  ])('%s with the interface in %s goes into %s', (text, language, target) => {
    expect(selectionTarget(text, language)).toBe(target);
  });
});

describe('status line', () => {
  const texts = { listening: 'Слушаю…', thinking: 'Думаю…', speaking: 'Отвечаю', wake: 'Скажите «Привет, Norva»' };
  const idle: StatusSource = {
    operatorLine: '',
    voice: { state: 'off', text: '' },
    generation: { active: false },
    tail: '',
    notices: [],
  };
  const notices: Notice[] = [
    { id: 1, text: 'старое' },
    { id: 2, text: 'новое' },
  ];

  it.each<[string, Partial<StatusSource>, string]>([
    ['the operator first', { operatorLine: 'click {"x":1}', voice: { state: 'listening', text: '' } }, 'click {"x":1}'],
    ['listening', { voice: { state: 'listening', text: '' }, generation: { active: true, model: 'm' } }, 'Слушаю…'],
    ['thinking', { voice: { state: 'thinking', text: 'что' }, notices }, 'Думаю…'],
    ['speaking', { voice: { state: 'speaking', text: '' }, generation: { active: true } }, 'Отвечаю'],
    ['the tail, collapsed', { generation: { active: true, model: 'qwen3' }, tail: 'один\n\n два\t три  ', notices }, 'один два три '],
    ['the model without a tail', { generation: { active: true, model: 'qwen3:8b' } }, 'qwen3:8b …'],
    ['the newest notice', { notices, voice: { state: 'wake', text: '' } }, 'новое'],
    ['the wake phrase', { voice: { state: 'wake', text: '' } }, 'Скажите «Привет, Norva»'],
    ['the speed of the last answer', { generation: { active: false, tps: 31.5 } }, 'Norvala · 31.5 ток/с'],
    ['idle', { generation: { active: false, tps: 0 } }, 'Norvala'],
  ])('%s', (_, patch, expected) => {
    expect(statusLine({ ...idle, ...patch }, texts)).toBe(expected);
  });
});

describe('streamed tail', () => {
  it('keeps the last 120 characters', () => {
    let tail = '';
    for (let i = 0; i < 50; i++) tail = appendTail(tail, `${i % 10}abc `);
    expect(tail).toHaveLength(120);
    expect(tail.endsWith('9abc ')).toBe(true);
    expect(appendTail('x'.repeat(10), 'y'.repeat(200))).toBe('y'.repeat(120));
  });
});

describe('operator line', () => {
  it.each([
    [{ kind: 'status', data: { status: 'running', task: 'Открой редактор', model: 'm' } }, 'Открой редактор'],
    [{ kind: 'status', data: { status: 'done', summary: 's' } }, ''],
    [{ kind: 'action', data: { name: 'type_text', args: { text: 'а'.repeat(100) } } }, `type_text {"text":"${'а'.repeat(51)}`],
    [{ kind: 'action', data: { name: 'screenshot' } }, 'screenshot {}'],
    [{ kind: 'stop', data: null }, ''],
    [{ kind: 'thought', data: 'думаю' }, 'before'],
  ])('%j → %s', (event, expected) => {
    expect(nextOperatorLine('before', event)).toBe(expected);
  });
});

it.each([
  ['ask', 300, 1, { width: 320, height: 360 }],
  ['answer', 900, 1.5, { width: 600, height: 360 }],
  ['bar', 1200, 2, { width: 600, height: 64 }],
] as const)('the %s mode of a window %i px wide at scale %d', (mode, width, scale, size) => {
  expect(islandSize(mode, width, scale)).toEqual(size);
});

describe('notices', () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it('each notice leaves 5 s after it came', () => {
    const seen: Notice[][] = [];
    const board = createNoticeBoard((notices) => seen.push(notices));
    board.push('первое');
    vi.advanceTimersByTime(2000);
    board.push('второе');
    vi.advanceTimersByTime(2999);
    expect(seen.at(-1)?.map((n) => n.text)).toEqual(['первое', 'второе']);
    vi.advanceTimersByTime(1);
    expect(seen.at(-1)?.map((n) => n.text)).toEqual(['второе']);
    vi.advanceTimersByTime(2000);
    expect(seen.at(-1)).toEqual([]);
  });
});
