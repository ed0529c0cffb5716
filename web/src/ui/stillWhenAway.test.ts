// @vitest-environment happy-dom
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { stillWhenAway, UNFOCUSED_GRACE_MS, UNTOUCHED_GRACE_MS } from './stillWhenAway';

let hidden = false;
let focused = true;

beforeEach(() => {
  vi.useFakeTimers();
  hidden = false;
  focused = true;
  vi.spyOn(document, 'hidden', 'get').mockImplementation(() => hidden);
  vi.spyOn(document, 'hasFocus').mockImplementation(() => focused);
});

afterEach(() => {
  vi.restoreAllMocks();
  vi.useRealTimers();
});

describe('stillWhenAway', () => {
  it('stops animations when hidden at once, when unfocused after the grace, and resumes on focus', () => {
    const root = document.createElement('div');
    stillWhenAway({ whenUnfocused: true }, root);
    const still = () => root.classList.contains('still');
    expect(still()).toBe(false);

    focused = false;
    window.dispatchEvent(new Event('blur'));
    vi.advanceTimersByTime(UNFOCUSED_GRACE_MS - 1);
    expect(still()).toBe(false);
    vi.advanceTimersByTime(1);
    expect(still()).toBe(true);

    focused = true;
    window.dispatchEvent(new Event('focus'));
    expect(still()).toBe(false);

    // A short visit elsewhere freezes nothing.
    focused = false;
    window.dispatchEvent(new Event('blur'));
    vi.advanceTimersByTime(UNFOCUSED_GRACE_MS / 2);
    focused = true;
    window.dispatchEvent(new Event('focus'));
    vi.advanceTimersByTime(UNFOCUSED_GRACE_MS);
    expect(still()).toBe(false);

    hidden = true;
    focused = false;
    document.dispatchEvent(new Event('visibilitychange'));
    expect(still()).toBe(true);
    hidden = false;
    focused = true;
    document.dispatchEvent(new Event('visibilitychange'));
    expect(still()).toBe(false);
  });

  it('keeps a window that is watched unfocused moving until it is hidden', () => {
    const root = document.createElement('div');
    stillWhenAway({ whenUnfocused: false }, root);
    focused = false;
    window.dispatchEvent(new Event('blur'));
    vi.advanceTimersByTime(UNFOCUSED_GRACE_MS * 10);
    expect(root.classList.contains('still')).toBe(false);
    hidden = true;
    document.dispatchEvent(new Event('visibilitychange'));
    expect(root.classList.contains('still')).toBe(true);
  });

  it('holds decorations still until the first input, rests them after a while without input, and wakes them on the next', () => {
    const root = document.createElement('div');
    stillWhenAway({ whenUnfocused: true, restWhenUntouched: true }, root);
    const resting = () => root.classList.contains('resting');
    expect(resting()).toBe(true);
    vi.advanceTimersByTime(UNTOUCHED_GRACE_MS * 3);
    expect(resting()).toBe(true);
    window.dispatchEvent(new Event('pointermove'));
    expect(resting()).toBe(false);
    vi.advanceTimersByTime(UNTOUCHED_GRACE_MS / 2);
    window.dispatchEvent(new Event('pointermove'));
    // The wait starts again from the last input.
    vi.advanceTimersByTime(UNTOUCHED_GRACE_MS - 1);
    expect(resting()).toBe(false);
    vi.advanceTimersByTime(1);
    expect(resting()).toBe(true);
    window.dispatchEvent(new KeyboardEvent('keydown', { key: 'a' }));
    expect(resting()).toBe(false);
    expect(root.classList.contains('still')).toBe(false);
  });
});
