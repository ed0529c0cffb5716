// The operator screen against the fake bridge: the model gate, the permission card, a run told
// by its events, and the history.
import { describe, expect, it } from 'vitest';
import type { FakeReplies } from './fake-bridge';
import { optionTexts, usePageSession, type OpenedPage } from './harness';
import { BRANDED_MODELS, BRANDED_SETTINGS, bootReplies } from './replies';

const open = usePageSession();

const PERMITTED = { allow_control: true, allow_screen: true };
const TOOLS = { ok: ['completion', 'tools'] };

const RUNS = [
  { id: 2, task: 'Открой редактор', model: 'qwen3:8b', status: 'done', summary: 'Готово', plan: [], started_at: 1_772_400_000_000, finished_at: 1_772_400_060_000 },
  { id: 1, task: 'Найди обновления', model: 'qwen3:8b', status: 'error', summary: '', plan: [], started_at: 1_772_300_000_000, finished_at: null },
];
const STEPS = [
  { name: 'launch_app', args: { name: 'gedit' }, result: 'запущено', ok: true, at: 1_772_400_001_000 },
  { name: 'type_text', args: null, result: '', ok: false, at: 1_772_400_002_000 },
];

async function openOperator(settings: Record<string, unknown>, replies: FakeReplies = {}): Promise<OpenedPage> {
  const o = await open(
    'index.html',
    bootReplies({
      get_settings: { ok: { setup_done: true, default_model: 'qwen3:8b', language: 'ru', ...BRANDED_SETTINGS, ...settings } },
      ollama_list: { ok: BRANDED_MODELS },
      operator_runs: { ok: [] },
      ...replies,
    }),
  );
  await o.page.locator('.nav-item', { hasText: 'AI Оператор' }).click();
  await o.page.locator('.operator-screen').waitFor();
  return o;
}

const callsOf = async (o: OpenedPage, name: string) =>
  (await o.calls()).filter((c) => c.name === name).map((c) => c.args as Record<string, unknown>);

const modal = (o: OpenedPage) => o.page.locator('.modal');

describe('operator screen', () => {
  it('keeps Start disabled without a tool model and links to the models', async () => {
    const o = await openOperator(PERMITTED, { ollama_capabilities: { ok: ['completion', 'vision'] } });
    await expect.poll(async () => (await callsOf(o, 'ollama_capabilities')).length).toBe(2);
    await o.page.locator('.operator-task-text').fill('Открой редактор');
    expect(await optionTexts(o.page.locator('.operator-model'))).toEqual(['Нет моделей с инструментами']);
    expect(await o.page.locator('.operator-start').isDisabled()).toBe(true);
    expect(await o.page.locator('.no-tool-model').innerText()).toBe(
      'Нужна модель с поддержкой инструментов. Лучше всего: qwen3-vl (видит экран) или qwen3. Модели →',
    );
    // The examples fill the field and start nothing.
    await o.page.locator('.example-task').last().click();
    expect(await o.page.locator('.operator-task-text').inputValue()).toBe(
      'Открой системные настройки Linux и найди раздел обновлений',
    );
    await o.page.locator('.to-models').click();
    await o.page.locator('.nav-item.active', { hasText: 'Модели' }).waitFor();
    expect(await callsOf(o, 'operator_run')).toEqual([]);
  });

  it('asks before allowing and saves both switches in one save', async () => {
    const o = await openOperator({ allow_control: false, allow_screen: false }, { ollama_capabilities: TOOLS });
    await o.page.locator('.operator-task-text').fill('Открой редактор');
    await expect.poll(async () => (await optionTexts(o.page.locator('.operator-model'))).length).toBe(2);
    expect(await o.page.locator('.operator-start').isDisabled()).toBe(true);
    await o.page.locator('.operator-permission button').click();
    expect(await modal(o).locator('h3').innerText()).toBe('Разрешить?');
    await modal(o).locator('.actions .btn').last().click();
    await o.page.locator('.operator-permission').waitFor({ state: 'detached' });
    const saves = await callsOf(o, 'save_settings');
    expect(saves).toHaveLength(1);
    expect(saves[0].value).toMatchObject({ allow_control: true, allow_screen: true });
    expect(await o.page.locator('.operator-start').isEnabled()).toBe(true);
  });

  it('follows a run by its events until "Итог: stopped"', async () => {
    const o = await openOperator(PERMITTED, {
      ollama_capabilities: TOOLS,
      operator_run: { ok: 7, delay: 3_600_000 },
      operator_stop: { ok: null },
    });
    await expect.poll(async () => (await optionTexts(o.page.locator('.operator-model'))).length).toBe(2);
    await o.page.locator('.operator-task-text').fill('  Открой редактор ');
    await o.page.locator('.operator-start').click();
    await o.page.locator('.emergency-stop').waitFor();
    expect(await callsOf(o, 'operator_run')).toEqual([{ task: '  Открой редактор ', model: 'qwen3:8b' }]);
    expect(await o.page.locator('.operator-task-text').isDisabled()).toBe(true);

    const event = (kind: string, data: unknown) => o.fire('operator-event', { run_id: 7, kind, data });
    await event('status', { status: 'running', task: 'Открой редактор', model: 'qwen3:8b' });
    await event('plan', ['Открыть редактор', 'Написать текст']);
    await event('mark', { index: 0, status: 'done' });
    await event('thought', 'Открываю.');
    await event('action', { name: 'launch_app', args: { name: 'gedit' } });
    await event('action', { name: 'launch_app', args: { name: 'kate' } });
    await event('step', { name: 'launch_app', args: { name: 'kate' }, result: 'запущено', ok: true });
    await expect.poll(() => o.page.locator('.operator-action').count()).toBe(2);
    expect(await o.page.locator('.plan-step').evaluateAll((rows) => rows.map((row) => row.getAttribute('data-mark')))).toEqual([
      'done',
      '',
    ]);
    expect(await o.page.locator('.operator-action .spin').count()).toBe(1);
    expect((await o.page.locator('.operator-action summary').last().innerText()).trim()).toBe('launch_app name=kate');

    await o.page.locator('.emergency-stop').click();
    await expect.poll(async () => (await callsOf(o, 'operator_stop')).length).toBe(1);
    await event('stop', null);
    await event('status', { status: 'stopped', summary: '' });
    await o.page.locator('.operator-result').waitFor();
    expect(await o.page.locator('.operator-result').innerText()).toBe('Итог: stopped');
    expect(await o.page.locator('.toast').count()).toBe(0);
    await o.page.locator('.operator-start').waitFor();
    expect(await o.page.locator('.operator-task-text').isDisabled()).toBe(false);
    // The plan and the actions stay; the history is read again.
    expect(await o.page.locator('.plan-step').count()).toBe(2);
    await expect.poll(async () => (await callsOf(o, 'operator_runs')).length).toBe(2);
    await o.screenshot('operator-run');
  });

  it('shows a refused run as an error toast and goes back to idle', async () => {
    const o = await openOperator(PERMITTED, {
      ollama_capabilities: TOOLS,
      operator_run: { err: 'Управление ПК выключено (Настройки → Конфиденциальность)' },
    });
    await expect.poll(async () => (await optionTexts(o.page.locator('.operator-model'))).length).toBe(2);
    await o.page.locator('.operator-task-text').fill('Открой редактор');
    await o.page.locator('.operator-start').click();
    await o.page.locator('.toast.error', { hasText: 'Управление ПК выключено' }).waitFor();
    expect(await o.page.locator('.operator-start').isEnabled()).toBe(true);
  });

  it('opens and closes runs, repeats a task and asks before clearing', async () => {
    const o = await openOperator(PERMITTED, {
      ollama_capabilities: TOOLS,
      operator_runs: { ok: RUNS },
      operator_steps: { ok: STEPS },
      operator_clear_history: { ok: null },
    });
    const runs = o.page.locator('.operator-run');
    await expect.poll(() => runs.count()).toBe(2);
    expect(await runs.locator('.badge').allInnerTexts()).toEqual(['done', 'error']);
    expect(await runs.locator('.badge').evaluateAll((badges) => badges.map((badge) => badge.className))).toEqual([
      'badge ok',
      'badge bad',
    ]);

    await runs.first().locator('.run-head').click();
    await expect.poll(() => o.page.locator('.run-step').count()).toBe(2);
    expect(await callsOf(o, 'operator_steps')).toEqual([{ runId: 2 }]);
    expect(await o.page.locator('.run-summary').innerText()).toBe('Готово');
    expect((await o.page.locator('.run-step summary').allInnerTexts()).map((text) => text.trim())).toEqual(['launch_app name=gedit', 'type_text']);
    await runs.first().locator('.run-head').click();
    expect(await o.page.locator('.run-body').count()).toBe(0);

    await runs.last().locator('.run-head').click();
    await o.page.locator('.operator-run .run-body').waitFor();
    expect(await runs.first().locator('.run-body').count()).toBe(0);
    expect(await runs.last().locator('.run-summary').count()).toBe(0);
    await o.page.locator('.repeat-task').click();
    expect(await o.page.locator('.operator-task-text').inputValue()).toBe('Найди обновления');

    await o.page.locator('.clear-history').click();
    expect(await modal(o).locator('h3').innerText()).toBe('Очистить историю?');
    await modal(o).locator('.actions .btn').first().click();
    await modal(o).waitFor({ state: 'detached' });
    expect(await callsOf(o, 'operator_clear_history')).toEqual([]);

    await o.page.evaluate(() => window.__fake.setReply('operator_runs', { ok: [] }));
    await o.page.locator('.clear-history').click();
    await modal(o).locator('.actions .btn.danger').click();
    await o.page.locator('.operator-history', { hasText: 'Пока пусто' }).waitFor();
    const names = await o.names();
    expect(names.lastIndexOf('operator_runs')).toBeGreaterThan(names.indexOf('operator_clear_history'));
  });
});
