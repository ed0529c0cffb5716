import { describe, expect, it } from 'vitest';
import {
  applyOperatorEvent,
  endsRun,
  formatArgs,
  startedProgress,
  statusBadgeClass,
  toolCapableModels,
  type OperatorEvent,
  type OperatorProgress,
} from './operatorLogic';

function play(events: OperatorEvent[], start: OperatorProgress = startedProgress()) {
  let progress = start;
  let reloads = 0;
  for (const event of events) {
    progress = applyOperatorEvent(progress, event);
    if (endsRun(event)) reloads++;
  }
  return { progress, reloads };
}

describe('operator events', () => {
  it('fills the last running action of the tool, and appends a step nobody announced', () => {
    const { progress } = play([
      { kind: 'action', data: { name: 'click', args: { x: 1 } } },
      { kind: 'step', data: { name: 'click', args: { x: 1 }, result: 'ok 1', ok: true } },
      { kind: 'action', data: { name: 'click', args: { x: 2 } } },
      { kind: 'thought', data: 'Теперь сохраняю.\nДалее.' },
      { kind: 'step', data: { name: 'click', args: { x: 2 }, result: 'miss', ok: false } },
      { kind: 'step', data: { name: 'finish', args: { summary: 'готово' }, result: 'готово', ok: true } },
    ]);
    expect(progress.actions).toEqual([
      { kind: 'action', name: 'click', args: { x: 1 }, result: 'ok 1', ok: true },
      { kind: 'action', name: 'click', args: { x: 2 }, result: 'miss', ok: false },
      { kind: 'thought', thought: 'Теперь сохраняю.\nДалее.' },
      { kind: 'action', name: 'finish', args: { summary: 'готово' }, result: 'готово', ok: true },
    ]);
  });

  it('keeps the marks when a new plan arrives and ignores stops and unknown kinds', () => {
    const { progress } = play([
      { kind: 'plan', data: ['Открыть', 'Написать'] },
      { kind: 'mark', data: { index: 0, status: 'done' } },
      { kind: 'plan', data: ['Открыть', 'Написать', 'Сохранить'] },
      { kind: 'stop', data: null },
      { kind: 'whatever', data: 1 },
    ]);
    expect(progress.plan).toEqual(['Открыть', 'Написать', 'Сохранить']);
    expect(progress.marks).toEqual({ 0: 'done' });
    expect(progress.running).toBe(true);
  });

  it.each([
    [{ status: 'done', summary: 'Файл сохранён' }, 'Файл сохранён'],
    [{ status: 'stopped', summary: '' }, 'stopped'],
    [{ status: 'error' }, 'error'],
  ])('an end status %j gives the result %s and reloads the history', (data, result) => {
    const { progress, reloads } = play([
      { kind: 'status', data: { status: 'running', task: 't', model: 'm' } },
      { kind: 'status', data },
    ]);
    expect(progress.running).toBe(false);
    expect(progress.result).toBe(result);
    expect(reloads).toBe(1);
  });
});

describe('formatArgs', () => {
  const text = (n: number) => 'я'.repeat(n);
  it.each([
    [{ text: text(59) }, `text=${text(59)}`],
    [{ text: text(60) }, `text=${text(60)}`],
    [{ text: text(61) }, `text=${text(60)}…`],
    [{ x: 10, keys: ['ctrl', 's'], deep: { a: null } }, 'x=10 keys=["ctrl","s"] deep={"a":null}'],
    [null, ''],
    [undefined, ''],
    ['click', ''],
    [[1, 2], ''],
  ])('%j → %s', (args, expected) => {
    expect(formatArgs(args)).toBe(expected);
  });
});

describe('status badges', () => {
  it.each([
    ['running', 'badge accent'],
    ['done', 'badge ok'],
    ['stopped', 'badge warn'],
    ['rejected', 'badge warn'],
    ['error', 'badge bad'],
    ['paused', 'badge'],
    ['toString', 'badge'],
  ])('%s → %s', (status, css) => {
    expect(statusBadgeClass(status)).toBe(css);
  });
});

it('lists the tool-capable models in the installed order; unanswered ones do not count', () => {
  expect(toolCapableModels(['a', 'b', 'c', 'd'], { c: ['tools'], a: ['completion', 'tools'], b: ['vision'] })).toEqual([
    'a',
    'c',
  ]);
});
