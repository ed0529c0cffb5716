// The knowledge screen against the fake bridge: the embedding model card, adding files with their
// progress, the source list and the test search.
import { describe, expect, it } from 'vitest';
import type { FakeReplies } from './fake-bridge';
import { usePageSession, type OpenedPage } from './harness';
import { BRANDED_MODELS, BRANDED_SETTINGS, MODEL, bootReplies } from './replies';

const open = usePageSession();

const EMBEDDING = { ...MODEL, name: 'bge-m3:latest', family: 'bert', parameter_size: '567M' };

async function openKnowledge(replies: FakeReplies = {}, models = [...BRANDED_MODELS, EMBEDDING]): Promise<OpenedPage> {
  const o = await open(
    'index.html',
    bootReplies({
      get_settings: { ok: { setup_done: true, default_model: MODEL.name, embed_model: 'bge-m3', ...BRANDED_SETTINGS } },
      ollama_list: { ok: models },
      kb_sources: { ok: [] },
      ...replies,
    }),
  );
  await o.page.locator('.nav-item', { hasText: 'База знаний' }).click();
  await o.page.locator('.knowledge-screen').waitFor();
  return o;
}

const argsOf = async (o: OpenedPage, name: string) =>
  (await o.calls()).filter((c) => c.name === name).map((c) => c.args);

const toast = (o: OpenedPage, text: string) => o.page.locator('.toast', { hasText: text });

describe('knowledge screen', () => {
  it('without the embedding model offers its download; the pulled model lifts the card', async () => {
    const o = await openKnowledge({ ollama_pull: { ok: null, delay: 500 } }, BRANDED_MODELS);
    const card = o.page.locator('.embed-card');
    expect(await card.innerText()).toContain('Требуется модуль Norvala Cache');
    expect(await o.page.locator('.kb-add').isDisabled()).toBe(true);
    expect(await o.page.locator('.kb-add').innerText()).toBe('Добавить файлы');

    await o.page.evaluate((models) => window.__fake.setReply('ollama_list', { ok: models }), [...BRANDED_MODELS, EMBEDDING]);
    await card.locator('button', { hasText: 'Скачать' }).click();
    expect(await argsOf(o, 'ollama_pull')).toEqual([{ name: 'bge-m3' }]);
    expect(await card.locator('button').isDisabled()).toBe(true);
    await o.page.clock.runFor(500);
    await expect.poll(() => card.count()).toBe(0);
    expect(await o.page.locator('.kb-add').isEnabled()).toBe(true);
  });

  it('adds the chosen files as a list, shows their progress and errors, and reloads the list', async () => {
    const paths = ['/home/u/docs/a.pdf', 'C:\\docs\\b.docx'];
    const o = await openKnowledge({
      'dialog.open': { ok: paths },
      kb_add_files: { ok: 40, delay: 1000 },
      kb_sources: [{ ok: [] }, { ok: [{ source: paths[0], chunks: 40 }] }],
    });
    expect(await o.page.locator('.kb-sources .empty').innerText()).toBe('База знаний пуста');
    expect(await o.listenerCount('kb-progress')).toBe(1);

    await o.page.locator('.kb-add').click();
    await expect.poll(() => argsOf(o, 'kb_add_files')).toEqual([{ paths }]);
    const [options] = (await argsOf(o, 'dialog.open'))[0] as [{ filters: { name: string; extensions: string[] }[]; multiple: boolean }];
    expect(options.multiple).toBe(true);
    expect(options.filters.map((filter) => filter.name)).toEqual(['Docs']);
    expect(options.filters[0].extensions).toContain('docx');
    const progress = o.page.locator('.kb-progress');
    expect(await progress.innerText()).toBe('…');
    expect(await o.page.locator('.kb-add').isDisabled()).toBe(true);

    await o.fire('kb-progress', { file: paths[0], file_index: 0, files: 2, done: 16, total: 40 });
    await expect.poll(() => progress.innerText()).toBe('a.pdf: 16/40');
    await o.fire('kb-progress', { file: paths[1], error: 'Это двоичный файл, а не текст' });
    await o.page.locator('.toast.error', { hasText: 'b.docx: Это двоичный файл, а не текст' }).waitFor();

    await o.page.clock.runFor(1000);
    await toast(o, 'Добавлено фрагментов: 40').waitFor();
    await expect.poll(() => progress.innerText()).toBe('');
    await o.page.locator('.kb-source').waitFor();
    expect(await o.page.locator('.kb-source .kb-path').innerText()).toBe(paths[0]);
    expect(await o.page.locator('.kb-source .badge').innerText()).toBe('40');
    expect(await o.page.locator('.kb-add').isEnabled()).toBe(true);
    await o.screenshot('knowledge');

    await o.page.locator('.nav-item', { hasText: 'Память' }).click();
    await expect.poll(() => o.listenerCount('kb-progress')).toBe(0);
  });

  it('a refused add shows its error, empties the progress and still reloads the list', async () => {
    const o = await openKnowledge({
      'dialog.open': { ok: ['/home/u/a.pdf'] },
      kb_add_files: { err: 'Ollama 404: model "bge-m3" not found' },
    });
    await o.page.locator('.kb-add').click();
    await o.page.locator('.toast.error', { hasText: 'Ollama 404: model "bge-m3" not found' }).waitFor();
    await expect.poll(async () => (await argsOf(o, 'kb_sources')).length).toBe(2);
    expect(await o.page.locator('.kb-progress').innerText()).toBe('');
  });

  it('a closed dialog adds nothing', async () => {
    const o = await openKnowledge();
    await o.page.locator('.kb-add').click();
    await expect.poll(async () => (await argsOf(o, 'dialog.open')).length).toBe(1);
    expect(await argsOf(o, 'kb_add_files')).toEqual([]);
    expect(await o.page.locator('.kb-add').isEnabled()).toBe(true);
  });

  it('removes a source at once and loads the list again; a failed removal keeps the list', async () => {
    const sources = [
      { source: '/home/u/a.pdf', chunks: 12 },
      { source: '/home/u/b.md', chunks: 3 },
    ];
    const o = await openKnowledge({
      kb_sources: [{ ok: sources }, { ok: sources.slice(1) }],
      kb_remove: [{ ok: null }, { err: 'database is locked' }],
    });
    await expect.poll(() => o.page.locator('.kb-source').count()).toBe(2);
    await o.page.locator('.kb-source', { hasText: 'a.pdf' }).locator('.kb-remove').click();
    await expect.poll(() => o.page.locator('.kb-source').count()).toBe(1);
    expect(await argsOf(o, 'kb_remove')).toEqual([{ source: '/home/u/a.pdf' }]);
    expect(await o.page.locator('.modal').count()).toBe(0);

    await o.page.locator('.kb-remove').click();
    await expect.poll(async () => (await argsOf(o, 'kb_remove')).length).toBe(2);
    expect((await argsOf(o, 'kb_sources')).length).toBe(2);
    expect(await o.page.locator('.kb-source').count()).toBe(1);
    expect(await o.page.locator('.toast').count()).toBe(0);
  });

  it('a search shows its hits with the file and score; an empty base gives none; a refusal is shown', async () => {
    const refusal =
      'База знаний создана другой моделью эмбеддингов. Удалите и добавьте файлы заново (раздел «База знаний»).';
    const o = await openKnowledge({
      kb_search: [
        {
          ok: [
            { source: 'C:\\docs\\a.pdf', chunk: 'Отпуск — 28 дней.\nПереносится по заявлению.', score: 0.456 },
            { source: '/home/u/b.md', chunk: 'Больничный', score: 0.31 },
          ],
        },
        { ok: [] },
        { err: refusal },
      ],
    });
    const query = o.page.locator('.kb-query');
    await query.fill(' отпуск ');
    await query.press('Enter');
    await expect.poll(() => o.page.locator('.kb-hit').count()).toBe(2);
    expect(await argsOf(o, 'kb_search')).toEqual([{ query: ' отпуск ' }]);
    expect(await o.page.locator('.kb-hit-line').allInnerTexts()).toEqual(['a.pdf · 46%', 'b.md · 31%']);
    expect(await o.page.locator('.kb-hit-text').first().innerText()).toBe('Отпуск — 28 дней.\nПереносится по заявлению.');

    await o.page.locator('.kb-search-button').click();
    await expect.poll(() => o.page.locator('.kb-hit').count()).toBe(0);

    await o.page.locator('.kb-search-button').click();
    await o.page.locator('.toast.error', { hasText: refusal }).waitFor();
  });
});
