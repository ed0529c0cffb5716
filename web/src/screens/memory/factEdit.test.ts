import { describe, expect, it } from 'vitest';
import { replaceFact } from './factEdit';

const FACT = { id: 5, content: 'Меня зовут Алексей', created_at: 1 };

/** A store that logs its calls; `failing` names the step that rejects. */
function store(failing: 'add' | 'remove' | null = null) {
  const log: string[] = [];
  return {
    log,
    add: async (content: string) => {
      log.push(`add ${content}`);
      if (failing === 'add') throw 'database is locked';
      return 6;
    },
    remove: async (id: number) => {
      log.push(`remove ${id}`);
      if (failing === 'remove') throw 'database is locked';
      return null;
    },
  };
}

describe('replaceFact', () => {
  it.each([
    ['cancelled', null],
    ['empty', ''],
    ['unchanged', 'Меня зовут Алексей'],
  ])('an answer %s changes nothing', async (_case, answer) => {
    const facts = store();
    expect(await replaceFact(FACT, answer, facts)).toBe(false);
    expect(facts.log).toEqual([]);
  });

  it('adds the new text first, then deletes the old fact', async () => {
    const facts = store();
    expect(await replaceFact(FACT, 'Меня зовут Лёша', facts)).toBe(true);
    expect(facts.log).toEqual(['add Меня зовут Лёша', 'remove 5']);
  });

  it('a failed delete rejects after the add, so both facts remain; a failed add deletes nothing', async () => {
    const failedDelete = store('remove');
    await expect(replaceFact(FACT, 'Лёша', failedDelete)).rejects.toBe('database is locked');
    expect(failedDelete.log).toEqual(['add Лёша', 'remove 5']);

    const failedAdd = store('add');
    await expect(replaceFact(FACT, 'Лёша', failedAdd)).rejects.toBe('database is locked');
    expect(failedAdd.log).toEqual(['add Лёша']);
  });
});
