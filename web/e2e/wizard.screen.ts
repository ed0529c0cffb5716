import { describe, expect, it } from 'vitest';
import type { FakeReplies } from './fake-bridge';
import { choose, usePageSession, type OpenedPage } from './harness';
import { bootReplies, MISSING } from './replies';

const open = usePageSession();

const HW16 = {
  cpu: 'Ryzen 7 5800X',
  cores: 8,
  threads: 16,
  ram_gb: 16,
  os: 'Debian GNU/Linux 12',
  gpus: [{ name: 'RTX 4060', vram_mb: 8192, vendor: 'nvidia', dedicated: true }],
  avx2: true,
  disk_free_gb: 200,
};

async function openWizard(settings: Record<string, unknown>, replies: FakeReplies): Promise<OpenedPage> {
  const o = await open(
    'index.html',
    bootReplies({
      get_settings: { ok: { setup_done: false, ...settings } },
      ollama_list: { ok: [] },
      hw_info: { ok: HW16 },
      stt_status: { ok: { binary: false, models: [] } },
      ...replies,
    }),
  );
  await o.page.locator('.setup-wizard').waitFor();
  return o;
}

const next = (o: OpenedPage) => o.page.locator('.wizard-nav .next').click();
const step = (o: OpenedPage) => o.page.locator('.setup-wizard').getAttribute('data-step');
const saved = async (o: OpenedPage) =>
  (await o.calls()).filter((c) => c.name === 'save_settings').map((c) => (c.args as { value: Record<string, unknown> }).value);

describe('first-run wizard', () => {
  it('on 16 GB with 8 GB dedicated downloads the recommended set, one at a time, and makes core the default', async () => {
    const o = await openWizard({ allow_internet: true }, { ollama_pull: { ok: null, delay: 50 } });
    expect(await o.page.locator('.setup-wizard h1').innerText()).toBe('Добро пожаловать в Norvala');
    await next(o);
    await o.page.locator('.budget').waitFor();
    expect(await o.page.locator('.budget').innerText()).toContain('Рекомендуемые модели: Pulse, Core, Logic, Script, Kernel, Cache, Wave');
    await o.screenshot('wizard-compatibility');
    await next(o);
    await next(o);
    await o.page.locator('.server-running').waitFor();
    await next(o);
    expect(await step(o)).toBe('4');
    const checked = await o.page
      .locator('.family')
      .evaluateAll((cards) =>
        cards.filter((card) => (card.querySelector('input') as HTMLInputElement).checked).map((card) => card.getAttribute('data-family')),
      );
    expect(checked).toEqual(['pulse', 'core', 'logic', 'script', 'kernel', 'cache']);
    await o.screenshot('wizard-families');

    await o.page.locator('.download-selected').click();
    await expect.poll(() => o.page.locator('.download-selected').innerText()).toBe('Скачивание…');
    // The downloads of the click go on while another step is shown.
    await o.page.locator('.wizard-nav .back').click();
    await o.page.clock.runFor(60);
    await next(o);
    expect(await o.page.locator('.download-selected').innerText()).toBe('Скачивание…');
    for (let i = 0; i < 5; i += 1) await o.page.clock.runFor(60);
    await expect.poll(() => o.page.locator('.download-selected').innerText()).toBe('Скачать выбранные');

    const pulls = (await o.calls()).filter((c) => c.name === 'ollama_pull').map((c) => (c.args as { name: string }).name);
    expect(pulls).toHaveLength(6);
    const times = (await o.calls()).filter((c) => c.name === 'ollama_pull').map((c) => c.at);
    expect(new Set(times).size).toBe(6);
    const last = (await saved(o)).at(-1)!;
    expect(last.auto_route).toBe(true);
    expect(last.default_model).toBe(pulls[1]);
    expect(last.embed_model).toBe(pulls[5]);
  });

  it('Skip on the server step without a server leads to the error line and a disabled download', async () => {
    const o = await openWizard({ allow_internet: true }, { ollama_status: { ok: MISSING } });
    await next(o);
    await next(o);
    await next(o);
    await o.page.locator('.model-server-card').waitFor();
    expect(await o.page.locator('.server-action').innerText()).toBe('Установить Ollama');
    await o.page.locator('.wizard-nav .skip').click();
    expect(await o.page.locator('.server-first').innerText()).toBe('Сначала запустите Ollama (предыдущий шаг)');
    expect(await o.page.locator('.download-selected').isDisabled()).toBe(true);
  });

  it('Start saves the wizard done with the first installed chat model and shows the layout', async () => {
    const o = await openWizard(
      {},
      { ollama_list: { ok: [{ name: 'bge-m3:latest', size: 1 }, { name: 'qwen3:4b', size: 1 }] }, 'windows.show': { ok: null } },
    );
    for (let i = 0; i < 5; i += 1) await next(o);
    expect(await o.page.locator('.stt-install').isDisabled()).toBe(true);
    await o.page.locator('.wizard-nav .start').click();
    await o.page.locator('.sidebar').waitFor();
    expect((await saved(o)).at(-1)).toMatchObject({ setup_done: true, default_model: 'qwen3:4b' });
  });

  it('the language choice switches the wizard at once', async () => {
    const o = await openWizard({}, {});
    await choose(o.page.locator('.wizard-language'), 'en');
    await expect.poll(() => o.page.locator('.setup-wizard h1').innerText()).toBe('Welcome to Norvala');
    expect(await o.page.evaluate(() => document.documentElement.lang)).toBe('en');
    expect((await o.emitted()).filter((e) => e.event === 'settings-changed').length).toBe(1);
  });
});
