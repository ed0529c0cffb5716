import { afterEach, describe, expect, it, vi } from 'vitest';
import { createPullTracker, downloadRow, mergePullProgress, SUCCESS_LINGER_MS } from './PullTracker';

describe('mergePullProgress', () => {
  it('keeps the byte counts when a status line brings them as null', () => {
    const running = mergePullProgress({}, { name: 'qwen3:8b', status: 'pulling', completed: 400, total: 1000 });
    const next = mergePullProgress(running, { name: 'qwen3:8b', status: 'verifying sha256 digest', completed: null, total: null });
    expect(next['qwen3:8b']).toEqual({ status: 'verifying sha256 digest', completed: 400, total: 1000 });
  });

  it('keeps the status when the event has none, and leaves other tags alone', () => {
    const map = { 'qwen3:8b': { status: 'pulling', total: 10 }, 'bge-m3': { status: 'cancelled' } };
    const next = mergePullProgress(map, { name: 'qwen3:8b', status: null, completed: 5 });
    expect(next).toEqual({ 'qwen3:8b': { status: 'pulling', completed: 5, total: 10 }, 'bge-m3': { status: 'cancelled' } });
  });
});

describe('createPullTracker', () => {
  afterEach(() => {
    vi.useRealTimers();
  });

  it('removes an entry 1500 ms after its success and refreshes at once', () => {
    vi.useFakeTimers();
    const changes: string[][] = [];
    const succeeded = vi.fn();
    const tracker = createPullTracker((map) => changes.push(Object.keys(map)), succeeded);
    tracker.take({ name: 'qwen3:8b', status: 'pulling', completed: 1, total: 2 });
    tracker.take({ name: 'bge-m3', status: 'cancelled' });
    tracker.take({ name: 'qwen3:8b', status: 'success' });
    expect(succeeded).toHaveBeenCalledTimes(1);
    vi.advanceTimersByTime(SUCCESS_LINGER_MS - 1);
    expect(Object.keys(tracker.current())).toEqual(['qwen3:8b', 'bge-m3']);
    vi.advanceTimersByTime(1);
    expect(tracker.current()).toEqual({ 'bge-m3': { status: 'cancelled' } });
    expect(changes.at(-1)).toEqual(['bge-m3']);
  });

  it('forgets its pending removals when disposed', () => {
    vi.useFakeTimers();
    const changed = vi.fn();
    const tracker = createPullTracker(changed, () => {});
    tracker.take({ name: 'qwen3:8b', status: 'success' });
    tracker.dispose();
    vi.advanceTimersByTime(SUCCESS_LINGER_MS * 2);
    expect(changed).toHaveBeenCalledTimes(1);
  });
});

describe('downloadRow', () => {
  it.each([
    ['no download', undefined, null],
    ['a finished one, even with empty byte counts', { status: 'success', completed: 0, total: 0 }, null],
    ['a running one with its bytes', { status: 'pulling', completed: 5, total: 10 }, { line: 'pulling', bytes: [5, 10], stopped: false }],
    ['a running one before its total is known', { status: 'pulling manifest', total: 0 }, { line: 'pulling manifest', bytes: null, stopped: false }],
    ['a paused one', { status: 'cancelled', completed: 5, total: 10 }, { line: '', bytes: [5, 10], stopped: true }],
    ['a failed one, by its error', { status: 'error', error: 'нет места' }, { line: 'нет места', bytes: null, stopped: true }],
  ])('shows %s', (_case, progress, row) => {
    expect(downloadRow(progress)).toEqual(row);
  });
});
