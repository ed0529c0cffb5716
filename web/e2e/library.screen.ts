// The library screen against the fake bridge: prompts asked for step by step, handed to the
// composer and deleted; agents edited in their editor and opened in a new chat.
import { describe, expect, it } from 'vitest';
import type { FakeReplies } from './fake-bridge';
import { choose, optionsOf, usePageSession, type OpenedPage } from './harness';
import { BRANDED_MODELS, BRANDED_SETTINGS, MODEL, bootReplies } from './replies';

const open = usePageSession();

const PROMPTS = [{ id: 4, title: 'Перевод', content: 'Переведи на английский:\nтекст', category: 'Текст' }];
const AGENTS = [
  {
    id: 3,
    name: 'Кодер',
    icon: 'robot',
    description: 'Пишет код',
    system_prompt: 'Ты программист',
    model: 'gone:7b',
    tools: true,
    use_kb: false,
  },
];

async function openLibrary(replies: FakeReplies = {}): Promise<OpenedPage> {
  const o = await open(
    'index.html',
    bootReplies({
      get_settings: { ok: { setup_done: true, default_model: MODEL.name, ...BRANDED_SETTINGS } },
      ollama_list: { ok: BRANDED_MODELS },
      list_prompts: { ok: PROMPTS },
      list_agents: { ok: AGENTS },
      save_prompt: { ok: 9 },
      save_agent: { ok: 3 },
      ...replies,
    }),
  );
  await o.page.locator('.nav-item', { hasText: 'Промпты и агенты' }).click();
  await o.page.locator('.library-screen').waitFor();
  return o;
}

const argsOf = async (o: OpenedPage, name: string) =>
  (await o.calls()).filter((c) => c.name === name).map((c) => c.args);
const count = async (o: OpenedPage, name: string) => (await argsOf(o, name)).length;

/** Answers the open question: a text, or null to cancel. */
async function answer(o: OpenedPage, title: string, text: string | null) {
  const modal = o.page.locator('.modal');
  await expect.poll(() => modal.locator('h3').innerText()).toBe(title);
  if (text === null) {
    await modal.locator('.actions .btn').first().click();
    return;
  }
  await modal.locator('input, textarea').fill(text);
  await modal.locator('.actions .btn').last().click();
}

describe('prompts', () => {
  it('a new prompt is asked for step by step and saved; the list is loaded again', async () => {
    const o = await openLibrary();
    expect(await o.page.locator('.library-tabs .active').innerText()).toBe('Промпты');
    expect(await o.page.locator('.prompt-card .prompt-category').innerText()).toBe('Текст');
    const loads = await count(o, 'list_prompts');
    await o.page.locator('.new-prompt').click();
    await answer(o, 'Название', 'Ревью');
    expect(await o.page.locator('.modal textarea').count()).toBe(1);
    await answer(o, 'Текст промпта', 'Проверь код');
    await answer(o, 'Категория', 'Код');
    await expect.poll(() => argsOf(o, 'save_prompt')).toEqual([
      { prompt: { id: 0, title: 'Ревью', content: 'Проверь код', category: 'Код' } },
    ]);
    await expect.poll(() => count(o, 'list_prompts')).toBe(loads + 1);
    await o.screenshot('library-prompts');
  });

  it('a cancelled title or text saves nothing; a cancelled category saves the prompt without one', async () => {
    const o = await openLibrary();
    await o.page.locator('.new-prompt').click();
    await answer(o, 'Название', null);
    await expect.poll(() => o.page.locator('.modal').count()).toBe(0);

    await o.page.locator('.prompt-edit').click();
    await answer(o, 'Название', 'Перевод');
    await answer(o, 'Текст промпта', null);
    await expect.poll(() => o.page.locator('.modal').count()).toBe(0);
    expect(await count(o, 'save_prompt')).toBe(0);

    await o.page.locator('.prompt-edit').click();
    expect(await o.page.locator('.modal input').inputValue()).toBe('Перевод');
    await answer(o, 'Название', 'Перевод');
    expect(await o.page.locator('.modal textarea').inputValue()).toBe('Переведи на английский:\nтекст');
    await answer(o, 'Текст промпта', '');
    await answer(o, 'Категория', null);
    await expect.poll(() => argsOf(o, 'save_prompt')).toEqual([
      { prompt: { id: 4, title: 'Перевод', content: '', category: '' } },
    ]);
  });

  it('"Использовать" hands the text to the chat composer', async () => {
    const o = await openLibrary({ get_messages: { ok: [] } });
    await o.page.locator('.prompt-use').click();
    await expect.poll(() => o.page.locator('.composer textarea').inputValue()).toBe('Переведи на английский:\nтекст');
  });

  it('a delete asks first; no leaves the prompt, yes deletes it and loads the list again', async () => {
    const o = await openLibrary({ delete_prompt: { ok: null } });
    const modal = o.page.locator('.modal');
    await o.page.locator('.prompt-delete').click();
    expect(await modal.locator('h3').innerText()).toBe('Удалить');
    expect(await modal.locator('.confirm-text').innerText()).toBe('Перевод');
    await modal.locator('.actions .btn').first().click();
    await expect.poll(() => modal.count()).toBe(0);
    expect(await count(o, 'delete_prompt')).toBe(0);

    const loads = await count(o, 'list_prompts');
    await o.page.locator('.prompt-delete').click();
    await modal.locator('.btn.danger').click();
    await expect.poll(() => argsOf(o, 'delete_prompt')).toEqual([{ id: 4 }]);
    await expect.poll(() => count(o, 'list_prompts')).toBe(loads + 1);
  });
});

describe('agents', () => {
  const agentsTab = async (o: OpenedPage) => {
    await o.page.locator('.library-tabs button', { hasText: 'Агенты' }).click();
    await o.page.locator('.agent-card').waitFor();
  };
  const editor = (o: OpenedPage) => o.page.locator('.agent-editor');

  it('an unknown icon shows as auto; the edited copy is saved with its stored icon and model kept', async () => {
    const o = await openLibrary();
    await agentsTab(o);
    expect(await o.page.locator('.library-tabs .active').innerText()).toBe('Агенты');
    expect(await o.page.locator('.agent-card .badge').allInnerTexts()).toEqual(['Управление ПК']);

    await o.page.locator('.agent-edit').click();
    expect(await editor(o).locator('h3').innerText()).toBe('Изменить');
    expect(await editor(o).locator('.agent-icon').count()).toBe(17);
    expect(await editor(o).locator('.agent-icon.framed').getAttribute('data-icon')).toBe('auto');
    const options = await optionsOf(editor(o).locator('.agent-model'));
    expect(options.map((option) => option.value)).toEqual(['', ...BRANDED_MODELS.map((model) => model.name)]);
    expect(options[0].text).toBe('Как в чате');
    expect(options[1].text).not.toBe(MODEL.name);

    const name = editor(o).locator('.agent-name-input');
    await name.fill('   ');
    expect(await editor(o).locator('.agent-save').isDisabled()).toBe(true);
    await name.fill('Кодер 2');
    await editor(o).locator('.agent-kb-switch input').check();
    const loads = await count(o, 'list_agents');
    await o.screenshot('library-agent-editor');
    await editor(o).locator('.agent-save').click();
    await expect.poll(() => editor(o).count()).toBe(0);
    expect(await argsOf(o, 'save_agent')).toEqual([{ agent: { ...AGENTS[0], name: 'Кодер 2', use_kb: true } }]);
    expect(await count(o, 'list_agents')).toBe(loads + 1);
  });

  it('a new agent takes the chosen icon; a failed save keeps the editor open; Cancel saves nothing', async () => {
    const o = await openLibrary({ save_agent: [{ err: 'database is locked' }, { ok: 5 }] });
    await agentsTab(o);
    await o.page.locator('.new-agent').click();
    expect(await editor(o).locator('h3').innerText()).toBe('Новый агент');
    expect(await editor(o).locator('.agent-save').isDisabled()).toBe(true);
    await editor(o).locator('.agent-name-input').fill('Переводчик');
    await editor(o).locator('.agent-icon[data-icon="wave"]').click();
    expect(await editor(o).locator('.agent-icon.framed').getAttribute('data-icon')).toBe('wave');
    await choose(editor(o).locator('.agent-model'), MODEL.name);
    await editor(o).locator('.agent-save').click();
    await expect.poll(() => count(o, 'save_agent')).toBe(1);
    expect(await editor(o).count()).toBe(1);
    expect(await o.page.locator('.toast').count()).toBe(0);
    expect(await editor(o).locator('.agent-name-input').inputValue()).toBe('Переводчик');

    await editor(o).locator('.agent-cancel').click();
    await expect.poll(() => editor(o).count()).toBe(0);
    expect(await argsOf(o, 'save_agent')).toEqual([
      {
        agent: {
          id: 0,
          name: 'Переводчик',
          icon: 'wave',
          description: '',
          system_prompt: '',
          model: MODEL.name,
          tools: false,
          use_kb: false,
        },
      },
    ]);
  });

  it('"Чат" creates a chat with the agent and opens it', async () => {
    const o = await openLibrary({ create_chat: { ok: 77 }, get_messages: { ok: [] } });
    await agentsTab(o);
    const loads = await count(o, 'list_chats');
    await o.page.locator('.agent-chat').click();
    await expect.poll(() => argsOf(o, 'get_messages')).toContainEqual({ chatId: 77 });
    expect(await argsOf(o, 'create_chat')).toEqual([{ title: 'Новый чат', projectId: null, agentId: 3 }]);
    expect(await count(o, 'list_chats')).toBeGreaterThan(loads);
    await o.page.locator('.composer textarea').waitFor();
  });
});
