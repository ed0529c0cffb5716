import { describe, expect, it } from 'vitest';
import type { FakeReplies } from './fake-bridge';
import { usePageSession, type OpenedPage } from './harness';
import { BRANDED_MODELS, BRANDED_SETTINGS, bootReplies } from './replies';

const open = usePageSession();

const STATS = { cpu: 12.4, gpu: 30, ram_used_gb: 8, ram_total_gb: 16, vram_used_mb: 2048, vram_total_mb: 8192 };
const HW = {
  cpu: 'Ryzen 7',
  cores: 8,
  threads: 16,
  ram_gb: 16,
  os: 'Debian GNU/Linux 12',
  gpus: [{ name: 'RTX 4060', vram_mb: 8192, vendor: 'nvidia', dedicated: true }],
  avx2: true,
  disk_free_gb: 100,
};

async function openSystem(replies: FakeReplies = {}, settings: Record<string, unknown> = {}): Promise<OpenedPage> {
  const o = await open(
    'index.html',
    bootReplies({
      get_settings: { ok: { setup_done: true, default_model: 'qwen3:8b', language: 'ru', ...BRANDED_SETTINGS, ...settings } },
      ollama_list: { ok: BRANDED_MODELS },
      hw_info: { ok: HW },
      sys_stats: { ok: STATS },
      ollama_ps: { ok: { models: [] } },
      cmd_volume: { ok: 40 },
      list_scenarios: { ok: [] },
      ...replies,
    }),
  );
  await o.page.locator('.nav-item', { hasText: 'Система и ПК' }).click();
  await o.page.locator('.system-screen').waitFor();
  return o;
}

const count = async (o: OpenedPage, name: string) => (await o.names()).filter((n) => n === name).length;

describe('system screen', () => {
  it('samples every 2 s on the clock and shows VRAM only for a card that has it', async () => {
    const o = await openSystem({
      sys_stats: [{ ok: STATS }, { ok: { ...STATS, cpu: 80, vram_total_mb: 0 } }],
      ollama_ps: { ok: { models: [{ name: 'qwen3:8b', size: 5_200_000_000, size_vram: 2_600_000_000 }] } },
    });
    await expect.poll(() => o.page.locator('.gauge').count()).toBe(4);
    expect(await o.page.locator('.gauge .gauge-text').allInnerTexts()).toEqual(['12%', '30%', '8 / 16 ГБ', '2.0 / 8.0 ГБ']);
    expect(await o.page.locator('.hardware-line').innerText()).toBe('Ryzen 7 · 16 потоков · 16 ГБ · RTX 4060 · Debian GNU/Linux 12');
    expect(await o.page.locator('.volume-label').innerText()).toBe('Громкость: 40%');
    await o.page.locator('.loaded-model').waitFor();
    expect(await o.page.locator('.loaded-model .badge').allInnerTexts()).toEqual(['5.2 ГБ', '50% GPU']);
    expect(await count(o, 'sys_stats')).toBe(1);

    await o.page.clock.runFor(1900);
    expect(await count(o, 'sys_stats')).toBe(1);
    await o.page.clock.runFor(100);
    await expect.poll(() => count(o, 'sys_stats')).toBe(2);
    await expect.poll(() => o.page.locator('.gauge').count()).toBe(3);
    expect(await o.page.locator('.gauge .gauge-text').first().innerText()).toBe('80%');
    await o.page.clock.runFor(4000);
    await expect.poll(() => count(o, 'sys_stats')).toBe(4);
    const points = await o.page.locator('.gauge').first().locator('polyline').getAttribute('points');
    expect(points?.split(' ')).toHaveLength(4);
    await o.screenshot('system');

    await o.page.locator('.nav-item', { hasText: 'Настройки' }).click();
    await o.page.clock.runFor(10000);
    expect(await count(o, 'sys_stats')).toBe(4);
  });

  it('the GPU tile waits for the first pass, then says there is no data; no sound server leaves the volume unknown', async () => {
    const none = { ...STATS, gpu: null, vram_used_mb: null, vram_total_mb: null };
    const o = await openSystem({
      sys_stats: [{ ok: { ...none, gpu_checked: false } }, { ok: { ...none, gpu_checked: true } }],
      cmd_volume: { err: 'Звуковой сервер не отвечает' },
    });
    const note = o.page.locator('.gauge').nth(1).locator('.gauge-note');
    await expect.poll(() => note.innerText()).toBe('Данные появятся через несколько секунд');
    await o.page.clock.runFor(2000);
    await expect.poll(() => note.innerText()).toBe('нет данных');
    expect(await o.page.locator('.gauge').nth(1).locator('.gauge-text').innerText()).toBe('—');
    expect(await o.page.locator('.volume-label').innerText()).toBe('Громкость: —');
    expect(await o.page.locator('.toast').count()).toBe(0);
  });

  it('puts an action result or its error in the output panel, never a toast', async () => {
    const o = await openSystem({
      cmd_screenshot: { ok: { path: '/home/u/Pictures/shot.png', b64: '' } },
      cmd_launch: { err: 'Не удалось найти или запустить «Steem»' },
    });
    await o.page.locator('.shot').click();
    await expect.poll(() => o.page.locator('.output-panel pre').innerText()).toBe('Скриншот сохранён: /home/u/Pictures/shot.png');

    await o.page.locator('.launch-name').press('Enter');
    expect(await o.names()).not.toContain('cmd_launch');
    await o.page.locator('.launch-name').fill('Steem');
    await o.page.locator('.launch-name').press('Enter');
    await expect.poll(() => o.page.locator('.output-panel pre').innerText()).toBe('Ошибка: Не удалось найти или запустить «Steem»');
    expect(await o.page.locator('.toast').count()).toBe(0);
    expect(await o.page.locator('.launch-name').inputValue()).toBe('Steem');

    await o.page.locator('.close-output').click();
    expect(await o.page.locator('.output-panel').count()).toBe(0);
  });

  it('the analysis opens a new chat and sends it the log and the state', async () => {
    const o = await openSystem(
      {
        cmd_system_errors: { ok: 'kernel: oops' },
        create_chat: { ok: 42 },
        chat_send: { ok: null },
      },
      { think: true },
    );
    await o.page.locator('.diagnose').click();
    await expect.poll(async () => (await o.names()).includes('chat_send')).toBe(true);
    const calls = await o.calls();
    expect(calls.find((c) => c.name === 'cmd_system_errors')?.args).toEqual({ hours: 48 });
    expect(calls.find((c) => c.name === 'create_chat')?.args).toEqual({ title: 'Диагностика', projectId: null, agentId: null });
    expect(calls.find((c) => c.name === 'chat_send')?.args).toEqual({
      chatId: 42,
      content:
        'Проанализируй ошибки Linux и состояние системы. Объясни простыми словами, что важно, что можно игнорировать, и как исправить проблемы пошагово.\n\n' +
        `Состояние: ${JSON.stringify(STATS)}\n\nЖурнал:\nkernel: oops`,
      images: [],
      opts: { model: 'qwen3:8b', think: true, tools: false, use_kb: false, language: 'ru' },
    });
    await expect.poll(() => o.page.locator('.system-screen').count()).toBe(0);
  });

  it('a new scenario stops at an empty name or a cancelled script; an empty description is kept', async () => {
    const o = await openSystem({ save_scenario: { ok: 5 } });
    const modal = o.page.locator('.modal');
    const newScenario = o.page.locator('.new-scenario');

    await newScenario.click();
    await modal.locator('.actions .btn').last().click();
    await expect.poll(() => modal.count()).toBe(0);

    await newScenario.click();
    await modal.locator('input').fill('Утро');
    await modal.locator('.actions .btn').last().click();
    await modal.locator('.actions .btn').first().click();
    expect(await modal.locator('h3').innerText()).toBe('bash');
    expect(await modal.locator('textarea').inputValue()).toBe('xdg-open ~\nxdg-open "https://example.com"');
    await modal.locator('.actions .btn').first().click();
    await expect.poll(() => modal.count()).toBe(0);
    expect(await o.names()).not.toContain('save_scenario');

    await newScenario.click();
    await modal.locator('input').fill('Утро');
    await modal.locator('.actions .btn').last().click();
    await modal.locator('.actions .btn').last().click();
    await modal.locator('.actions .btn').last().click();
    await expect.poll(async () => (await o.names()).includes('save_scenario')).toBe(true);
    expect((await o.calls()).find((c) => c.name === 'save_scenario')?.args).toEqual({
      scenario: { id: 0, name: 'Утро', description: '', script: 'xdg-open ~\nxdg-open "https://example.com"' },
    });
  });
});
