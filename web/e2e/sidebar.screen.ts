import { describe, expect, it } from 'vitest';
import { usePageSession, type OpenedPage } from './harness';
import { CHATS, frameReplies, PROJECTS } from './replies';

const open = usePageSession();

/** The chat list as lines: "# group", "▾ project", "chat", indented under a project, "*" when open. */
const listLines = (o: OpenedPage) =>
  o.page.locator('.chat-list .group-title, .chat-list .chat-item').evaluateAll((nodes) =>
    nodes.map((node) => {
      const caret = (span: Element) => (span.querySelector('.lucide-chevron-down') ? '▾' : '▸');
      const text = [...node.querySelectorAll('span')].map((span) => (span.classList.contains('caret') ? caret(span) : span.textContent)).join(' ');
      if (node.classList.contains('group-title')) return `# ${node.textContent}`;
      return `${node.classList.contains('indent') ? '  ' : ''}${text}${node.classList.contains('active') ? ' *' : ''}`;
    }),
  );

const searchCalls = async (o: OpenedPage) =>
  (await o.calls()).filter((c) => c.name === 'list_chats' && (c.args as { query: unknown }).query !== null);

async function booted(replies = frameReplies()): Promise<OpenedPage> {
  const o = await open('index.html', replies);
  await o.page.locator('.sidebar .chat-list .chat-item').first().waitFor();
  return o;
}

const row = (o: OpenedPage, title: string) => o.page.locator('.chat-item', { hasText: title });
const modal = (o: OpenedPage) => o.page.locator('.modal');

describe('sidebar chat list', () => {
  it('groups chats under their projects, collapses a project, and opens a chat', async () => {
    const o = await booted();
    expect(await listLines(o)).toEqual([
      '# Проекты',
      '▾ Norvala',
      '  План релиза',
      '▾ Дом',
      '  Ремонт кухни',
      '# Чаты',
      'Привет',
      'Рецепт борща',
    ]);
    await o.screenshot('sidebar');
    await row(o, 'Norvala').click();
    await row(o, 'Привет').click();
    expect(await listLines(o)).toEqual([
      '# Проекты',
      '▸ Norvala',
      '▾ Дом',
      '  Ремонт кухни',
      '# Чаты',
      'Привет *',
      'Рецепт борща',
    ]);
    // A screen of the navigation leaves the chat remembered but not shown as open.
    await o.page.locator('.nav-item', { hasText: 'Память' }).click();
    await o.page.locator('.nav-item.active', { hasText: 'Память' }).waitFor();
    expect(await listLines(o)).not.toContain('Привет *');
    await o.page.locator('.sidebar .btn.primary').click();
    await o.page.locator('.hero h1').waitFor();
    expect((await listLines(o)).filter((line) => line.endsWith('*'))).toEqual([]);
  });
});

describe('a long chat list', () => {
  it('draws only the lines in view and reaches every chat by scrolling', async () => {
    const many = Array.from({ length: 2000 }, (_, i) => ({ ...CHATS[2], id: 100 + i, title: `Чат ${i + 1}` }));
    const o = await booted(frameReplies({ list_chats: { ok: many }, list_projects: { ok: [] } }));
    expect(await o.page.locator('.chat-list .chat-item').count()).toBeLessThan(80);
    const list = o.page.locator('.chat-list');
    await list.evaluate((node) => node.scrollTo(0, node.scrollHeight));
    await row(o, 'Чат 2000').click();
    await o.page.locator('.chat-item.active', { hasText: 'Чат 2000' }).waitFor();
    expect(await o.page.locator('.chat-list .chat-item').count()).toBeLessThan(80);
    const bottoms = await o.page.evaluate(() => {
      const last = [...document.querySelectorAll('.chat-list .chat-item')].at(-1)!.getBoundingClientRect();
      return [last.bottom, document.querySelector('.chat-list')!.getBoundingClientRect().bottom];
    });
    expect(bottoms[0]).toBeLessThanOrEqual(bottoms[1] + 1);
  });
});

describe('sidebar search', () => {
  it('asks 250 ms after the last keystroke and sends nothing for text deleted before then', async () => {
    const o = await booted(frameReplies({ list_chats: [{ ok: CHATS }, { ok: [CHATS[3]] }] }));
    const box = o.page.locator('.search input');
    await box.pressSequentially('abc');
    await o.page.clock.runFor(200);
    await box.fill('');
    await o.page.clock.runFor(1000);
    expect(await searchCalls(o)).toEqual([]);

    await box.fill('борщ');
    await o.page.clock.runFor(249);
    expect(await searchCalls(o)).toEqual([]);
    await o.page.clock.runFor(1);
    await o.page.locator('.group-title', { hasText: 'Найдено' }).waitFor();
    expect((await searchCalls(o)).map((c) => c.args)).toEqual([{ query: 'борщ' }]);
    expect(await listLines(o)).toEqual(['# Найдено', 'Рецепт борща']);

    // Blanks clear the results at once, without a call.
    await box.fill('   ');
    await o.page.locator('.group-title', { hasText: 'Проекты' }).waitFor();
    await o.page.clock.runFor(1000);
    expect(await searchCalls(o)).toHaveLength(1);
  });

  it('says so when nothing is found', async () => {
    const o = await booted(frameReplies({ list_chats: [{ ok: CHATS }, { ok: [] }] }));
    await o.page.locator('.search input').fill('нет такого');
    await o.page.clock.runFor(250);
    await o.page.locator('.search-empty', { hasText: 'Ничего не найдено' }).waitFor();
    expect(await listLines(o)).toEqual(['# Найдено']);
  });

  it('drops a reply for a text the box no longer holds', async () => {
    const o = await booted(
      frameReplies({
        list_chats: [
          { ok: CHATS },
          { ok: [CHATS[2]], delay: 1000 },
          { ok: [CHATS[3]], delay: 100 },
          { ok: [CHATS[0]], delay: 1000 },
        ],
      }),
    );
    const box = o.page.locator('.search input');
    await box.fill('при');
    await o.page.clock.runFor(300);
    await box.fill('рец');
    await o.page.clock.runFor(350);
    expect(await listLines(o)).toEqual(['# Найдено', 'Рецепт борща']);
    // The first search's reply arrives late and is dropped.
    await o.page.clock.runFor(1000);
    expect(await listLines(o)).toEqual(['# Найдено', 'Рецепт борща']);

    // A reply that arrives after the box was cleared brings nothing back.
    await box.fill('план');
    await o.page.clock.runFor(300);
    await box.fill('');
    await o.page.clock.runFor(1500);
    expect(await listLines(o)).toContain('# Проекты');
    expect((await searchCalls(o)).map((c) => c.args)).toEqual([
      { query: 'при' },
      { query: 'рец' },
      { query: 'план' },
    ]);
  });
});

describe('projects and chats', () => {
  it('a new project whose prompt is cancelled is saved with an empty prompt; a cancelled name saves nothing', async () => {
    const created = { id: 3, name: 'Работа', system_prompt: '' };
    const o = await booted(
      frameReplies({ save_project: { ok: 3 }, list_projects: [{ ok: PROJECTS }, { ok: [...PROJECTS, created] }] }),
    );
    const plus = o.page.locator('.group-title .icon-btn');

    await plus.click();
    expect(await modal(o).locator('h3').innerText()).toBe('Новый проект');
    await modal(o).locator('.btn', { hasText: 'Отмена' }).click();
    await expect.poll(() => modal(o).count()).toBe(0);

    await plus.click();
    await modal(o).locator('input').fill('Работа');
    await modal(o).locator('input').press('Enter');
    await modal(o).locator('h3', { hasText: 'Инструкции для всех чатов проекта' }).waitFor();
    expect(await modal(o).locator('textarea').getAttribute('rows')).toBe('6');
    await o.screenshot('project-prompt');
    // A press on the backdrop itself cancels.
    await o.page.locator('.modal-bg').click({ position: { x: 5, y: 5 } });
    await row(o, 'Работа').waitFor();

    const calls = await o.calls();
    expect(calls.filter((c) => c.name === 'save_project').map((c) => c.args)).toEqual([
      { project: { id: 0, name: 'Работа', system_prompt: '' } },
    ]);
    expect(calls.filter((c) => c.name === 'list_projects')).toHaveLength(2);
  });

  it('edits a project, keeping its prompt when the prompt is cancelled', async () => {
    const o = await booted(frameReplies({ save_project: { ok: 1 } }));
    await row(o, 'Norvala').hover();
    // Only the row under the pointer has its buttons.
    expect(await o.page.locator('.chat-list .x').count()).toBe(2);
    await row(o, 'Norvala').locator('.x').first().click();
    const input = modal(o).locator('input');
    expect(await input.inputValue()).toBe('Norvala');
    await input.fill('Norvala 2');
    await modal(o).locator('.btn.primary', { hasText: 'Сохранить' }).click();
    expect(await modal(o).locator('textarea').inputValue()).toBe('Отвечай кратко');
    await modal(o).locator('.btn', { hasText: 'Отмена' }).click();
    await expect
      .poll(async () => (await o.calls()).filter((c) => c.name === 'save_project').map((c) => c.args))
      .toEqual([{ project: { id: 1, name: 'Norvala 2', system_prompt: 'Отвечай кратко' } }]);
  });

  it('deleting a project asks first and moves its chats to the list without a project', async () => {
    const loose = CHATS.map((c) => (c.project_id === 1 ? { ...c, project_id: null } : c));
    const o = await booted(
      frameReplies({
        delete_project: { ok: null },
        list_projects: [{ ok: PROJECTS }, { ok: [PROJECTS[1]] }],
        list_chats: [{ ok: CHATS }, { ok: loose }],
      }),
    );
    await row(o, 'Norvala').hover();
    await row(o, 'Norvala').locator('.x[title="Удалить"]').click();
    expect(await modal(o).locator('.confirm-text').innerText()).toBe('Norvala\nЧаты останутся без проекта.');
    expect(await modal(o).locator('.btn.danger').innerText()).toBe('Удалить');
    await o.screenshot('delete-project');
    await modal(o).locator('.btn.danger').click();
    await expect
      .poll(() => listLines(o))
      .toEqual(['# Проекты', '▾ Дом', '  Ремонт кухни', '# Чаты', 'План релиза', 'Привет', 'Рецепт борща']);
    expect((await o.calls()).find((c) => c.name === 'delete_project')?.args).toEqual({ id: 1 });
  });

  it('deleting another chat keeps the open one; deleting the open chat leaves a new chat', async () => {
    const o = await booted(
      frameReplies({
        delete_chat: { ok: null },
        list_chats: [{ ok: CHATS }, { ok: CHATS.filter((c) => c.id !== 14) }, { ok: CHATS.filter((c) => c.id === 11 || c.id === 12) }],
      }),
    );
    await row(o, 'Привет').click();
    await row(o, 'Рецепт борща').hover();
    await row(o, 'Рецепт борща').locator('.x').click();
    expect(await modal(o).locator('.confirm-text').innerText()).toBe('Рецепт борща');
    await modal(o).locator('.btn.danger').click();
    await expect.poll(() => row(o, 'Рецепт борща').count()).toBe(0);
    expect(await listLines(o)).toContain('Привет *');

    await row(o, 'Привет').hover();
    await row(o, 'Привет').locator('.x').click();
    await modal(o).locator('.btn.danger').click();
    await expect.poll(() => row(o, 'Привет').count()).toBe(0);
    expect((await o.calls()).filter((c) => c.name === 'delete_chat').map((c) => c.args)).toEqual([
      { id: 14 },
      { id: 13 },
    ]);
    expect((await listLines(o)).filter((line) => line.endsWith('*'))).toEqual([]);
    await o.page.locator('.hero h1', { hasText: 'Чем могу помочь?' }).waitFor();
  });

  it.each([
    ['saving a project', 'save_project', 'UNIQUE constraint failed: projects.name'],
    ['deleting a project', 'delete_project', 'database is locked'],
    ['deleting a chat', 'delete_chat', 'database is locked'],
  ])('a failure when %s shows its text and reloads nothing', async (_what, command, error) => {
    const o = await booted(frameReplies({ [command]: { err: error } }));
    await row(o, 'Привет').click();
    if (command === 'save_project') {
      await o.page.locator('.group-title .icon-btn').click();
      await modal(o).locator('input').fill('Norvala');
      await modal(o).locator('input').press('Enter');
      await modal(o).locator('.btn.primary').click();
    } else {
      const target = command === 'delete_chat' ? row(o, 'Привет') : row(o, 'Norvala');
      await target.hover();
      await target.locator('.x').last().click();
      await modal(o).locator('.btn.danger').click();
    }
    expect(await o.page.locator('.toast.error').innerText()).toBe(error);
    const names = await o.names();
    expect(names.filter((n) => n === 'list_chats' || n === 'list_projects')).toEqual(['list_chats', 'list_projects']);
    expect(await listLines(o)).toContain('Привет *');
  });
});
