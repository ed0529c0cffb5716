import { describe, expect, it, vi } from 'vitest';
import type { Prompt } from '../../api/types';
import { shownIcon } from './agents';
import { editPrompt } from './editPrompt';

/** A scripted dialog: each question takes the next answer. */
function answers(...replies: (string | null)[]) {
  const queue = [...replies];
  const ask = vi.fn(async (_title: string, _value?: string, _multiline?: boolean) => queue.shift() ?? null);
  const save = vi.fn(async (_prompt: Prompt) => {});
  return { ask, save };
}

const STORED: Prompt = { id: 7, title: 'Резюме', content: 'Кратко перескажи', category: 'Текст' };

describe('editPrompt', () => {
  it.each([
    ['a cancelled title', [null]],
    ['an empty title', ['']],
    ['a cancelled text', ['Заголовок', null]],
  ])('%s saves nothing', async (_case, replies) => {
    const steps = answers(...replies);
    await editPrompt(null, steps);
    expect(steps.save).not.toHaveBeenCalled();
    expect(steps.ask).toHaveBeenCalledTimes(replies.length);
  });

  it('a cancelled category saves the new prompt without one; an empty text is kept', async () => {
    const steps = answers('Заголовок', '', null);
    await editPrompt(null, steps);
    expect(steps.save).toHaveBeenCalledWith({ id: 0, title: 'Заголовок', content: '', category: '' });
  });

  it('asks with the stored values, the text on several lines, and saves under the same id', async () => {
    const steps = answers('Резюме 2', 'Перескажи', 'Работа');
    await editPrompt(STORED, steps);
    expect(steps.ask.mock.calls.map((call) => call.slice(1))).toEqual([
      ['Резюме'],
      ['Кратко перескажи', true],
      ['Текст'],
    ]);
    expect(steps.save).toHaveBeenCalledWith({ id: 7, title: 'Резюме 2', content: 'Перескажи', category: 'Работа' });
  });
});

describe('agent icons', () => {
  it.each([
    ['singularity', 'singularity'],
    ['auto', 'auto'],
    ['robot', 'auto'],
    ['', 'auto'],
  ])('a stored %j is drawn as %j', (stored, drawn) => {
    expect(shownIcon(stored)).toBe(drawn);
  });
});
