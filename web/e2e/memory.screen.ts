// The memory screen against the fake bridge: adding, editing and deleting facts, facts the
// assistant stores meanwhile, and the switch for the use of memory.
import { describe, expect, it } from 'vitest';
import type { FakeReplies } from './fake-bridge';
import { START_TIME, usePageSession, type OpenedPage } from './harness';
import { BRANDED_MODELS, BRANDED_SETTINGS, MODEL, bootReplies } from './replies';

const open = usePageSession();

const fact = (id: number, content: string, created_at = START_TIME) => ({ id, content, created_at });
const NAME = fact(2, 'Меня зовут Алексей', START_TIME - 86_400_000);

async function openMemory(replies: FakeReplies = {}, settings: Record<string, unknown> = {}): Promise<OpenedPage> {
  const o = await open(
    'index.html',
    bootReplies({
      get_settings: { ok: { setup_done: true, default_model: MODEL.name, ...BRANDED_SETTINGS, ...settings } },
      ollama_list: { ok: BRANDED_MODELS },
      list_memory: { ok: [NAME] },
      add_memory: { ok: 3 },
      delete_memory: { ok: null },
      ...replies,
    }),
  );
  await o.page.locator('.nav-item', { hasText: 'Память' }).click();
  await o.page.locator('.memory-screen').waitFor();
  return o;
}

const argsOf = async (o: OpenedPage, name: string) =>
  (await o.calls()).filter((c) => c.name === name).map((c) => c.args);
const contents = (o: OpenedPage) => o.page.locator('.fact .fact-content').allInnerTexts();

describe('memory screen', () => {
  it('stores a typed fact trimmed, empties the field and loads the list again', async () => {
    const o = await openMemory({
      list_memory: [{ ok: [] }, { ok: [fact(3, 'Я пишу на Python'), NAME] }],
    });
    expect(await o.page.locator('.facts .empty').innerText()).toBe('Память пуста');
    const input = o.page.locator('.fact-input');
    expect(await input.getAttribute('placeholder')).toBe('Например: меня зовут Алексей, я пишу на Python');
    const add = o.page.locator('.fact-add');
    await input.fill('   ');
    expect(await add.isDisabled()).toBe(true);
    await input.press('Enter');

    await input.fill('  Я пишу на Python  ');
    await input.press('Enter');
    await expect.poll(() => contents(o)).toEqual(['Я пишу на Python', 'Меня зовут Алексей']);
    expect(await argsOf(o, 'add_memory')).toEqual([{ content: 'Я пишу на Python' }]);
    expect(await input.inputValue()).toBe('');
    expect(await o.page.locator('.fact .fact-date').first().innerText()).toBe(
      await o.page.evaluate((time) => new Date(time).toLocaleDateString('ru-RU'), START_TIME),
    );
    await o.screenshot('memory');
  });

  it('an edit adds the new fact first, deletes the old one and shows it on top with its new id', async () => {
    const o = await openMemory({
      list_memory: [
        { ok: [fact(5, 'Люблю чай'), NAME] },
        { ok: [fact(6, 'Меня зовут Лёша'), fact(5, 'Люблю чай')] },
      ],
      add_memory: { ok: 6 },
    });
    const modal = o.page.locator('.modal');
    const edit = o.page.locator('.fact', { hasText: 'Меня зовут Алексей' }).locator('.fact-edit');

    await edit.click();
    expect(await modal.locator('h3').innerText()).toBe('Изменить');
    expect(await modal.locator('input').inputValue()).toBe('Меня зовут Алексей');
    await modal.locator('.actions .btn').last().click();
    await expect.poll(() => modal.count()).toBe(0);
    await edit.click();
    await modal.locator('input').fill('');
    await modal.locator('.actions .btn').last().click();
    await expect.poll(() => modal.count()).toBe(0);
    expect(await argsOf(o, 'add_memory')).toEqual([]);

    await edit.click();
    await modal.locator('input').fill('Меня зовут Лёша');
    await modal.locator('.actions .btn').last().click();
    await expect.poll(() => contents(o)).toEqual(['Меня зовут Лёша', 'Люблю чай']);
    const names = (await o.names()).filter((name) => name === 'add_memory' || name === 'delete_memory');
    expect(names).toEqual(['add_memory', 'delete_memory']);
    expect(await argsOf(o, 'add_memory')).toEqual([{ content: 'Меня зовут Лёша' }]);
    expect(await argsOf(o, 'delete_memory')).toEqual([{ id: 2 }]);
  });

  it('an edit whose delete fails shows nothing and loads nothing', async () => {
    const o = await openMemory({ delete_memory: { err: 'database is locked' } });
    await o.page.locator('.fact-edit').click();
    await o.page.locator('.modal input').fill('Меня зовут Лёша');
    await o.page.locator('.modal .actions .btn').last().click();
    await expect.poll(async () => (await argsOf(o, 'delete_memory')).length).toBe(1);
    expect((await argsOf(o, 'list_memory')).length).toBe(1);
    expect(await o.page.locator('.toast').count()).toBe(0);
  });

  it('a fact the assistant stores appears by itself while the screen is shown', async () => {
    const o = await openMemory({ list_memory: [{ ok: [NAME] }, { ok: [fact(7, 'Живу в Киеве'), NAME] }] });
    await expect.poll(() => o.listenerCount('memory-changed')).toBe(1);
    await o.fire('memory-changed', null);
    await expect.poll(() => contents(o)).toEqual(['Живу в Киеве', 'Меня зовут Алексей']);

    await o.page.locator('.nav-item', { hasText: 'База знаний' }).click();
    await expect.poll(() => o.listenerCount('memory-changed')).toBe(0);
  });

  it('deletes a fact at once; the switch saves memory_enabled', async () => {
    const o = await openMemory({ list_memory: [{ ok: [NAME] }, { ok: [] }] });
    await o.page.locator('.fact-delete').click();
    await o.page.locator('.facts .empty').waitFor();
    expect(await argsOf(o, 'delete_memory')).toEqual([{ id: 2 }]);
    expect(await o.page.locator('.modal').count()).toBe(0);

    const box = o.page.locator('.memory-switch input');
    expect(await box.isChecked()).toBe(true);
    await box.click();
    await expect.poll(async () => {
      const saves = (await argsOf(o, 'save_settings')) as { value: Record<string, unknown> }[];
      return saves.at(-1)?.value.memory_enabled;
    }).toBe(false);
    expect(await box.isChecked()).toBe(false);
  });
});
