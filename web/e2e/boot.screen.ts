import { describe, expect, it } from 'vitest';
import { usePageSession, START_TIME, type OpenedPage } from './harness';
import { bootReplies, MISSING, RUNNING, STOPPED } from './replies';

const open = usePageSession();
let opened: OpenedPage | null = null;

describe('main window start-up', () => {
  it('shows the splash until the boot ends, then the layout', async () => {
    opened = await open(
      'index.html',
      bootReplies({ get_settings: { ok: { setup_done: true }, delay: 1000 } }),
    );
    const { page } = opened;
    await page.locator('.hero.splash .orb').waitFor();
    expect(await page.locator('.app').count()).toBe(0);
    expect(await page.locator('.toast-stack').count()).toBe(0);
    await opened.screenshot('boot-splash');

    await page.clock.runFor(1000);
    await page.locator('.app .titlebar').waitFor();
    expect(await page.locator('.hero.splash').count()).toBe(0);
    expect(await page.locator('.sidebar').count()).toBe(1);
    expect(await page.locator('.status-pill').innerText()).toContain('Ollama 0.9.0');
    await opened.screenshot('boot-layout');
  });

  it('calls the back end in its fixed order and starts the four lists together', async () => {
    opened = await open(
      'index.html',
      bootReplies({
        list_chats: { ok: [], delay: 500 },
        get_settings: { ok: { setup_done: true, island: true } },
        model_create: { ok: null },
      }),
    );
    await opened.page.clock.runFor(500);
    await opened.page.locator('.app').waitFor();
    expect(await opened.names()).toEqual([
      'get_settings',
      'admin_status',
      'policy_current',
      'policy_fetch',
      'list_chats',
      'list_projects',
      'list_agents',
      'list_prompts',
      'ollama_status',
      'ollama_list',
      // The first refresh brands the installed chat model, then lists the models again.
      'model_create',
      'save_settings',
      'save_settings',
      'ollama_list',
      'listen:chat-token',
      'listen:chat-tool',
      'listen:chat-notice',
      'listen:chat-done',
      'listen:settings-changed',
      'listen:notify',
      'listen:voice-activate',
      'listen:admin-auto',
      'windows.show',
      // The chat screen takes dropped files while it is shown.
      'listen:drop',
      'listen:tool-confirm',
    ]);
    const calls = await opened.calls();
    const listStarts = calls.filter((c) => c.name.startsWith('list_')).map((c) => c.at);
    expect(new Set(listStarts)).toEqual(new Set([START_TIME]));
    expect(calls.find((c) => c.name === 'windows.show')?.args).toEqual(['island']);

    await opened.page.clock.runFor(15000);
    await expect.poll(opened.names).toContain('ollama_status');
    const polls = (await opened.names()).filter((n) => n === 'ollama_status');
    expect(polls).toHaveLength(2);
  });

  it('starts an installed, stopped model server exactly once and then shows it running', async () => {
    opened = await open(
      'index.html',
      bootReplies({
        ollama_status: [{ ok: STOPPED }, { ok: RUNNING }],
        ollama_start: { ok: null, delay: 3000 },
      }),
    );
    const { page } = opened;
    await page.locator('.app').waitFor();
    expect(await page.locator('.status-pill').innerText()).toContain('Ollama не запущена');
    expect(await page.locator('.status-pill .dot.bad').count()).toBe(1);
    await opened.screenshot('server-stopped');

    await page.clock.runFor(3000);
    await page.locator('.status-pill .dot.ok').waitFor();
    expect(await page.locator('.status-pill').innerText()).toContain('Ollama 0.9.0');
    await page.clock.runFor(45000);
    const names = await opened.names();
    expect(names.filter((n) => n === 'ollama_start')).toHaveLength(1);
    expect(names.filter((n) => n === 'ollama_status').length).toBeGreaterThanOrEqual(5);
  });

  it('requests no start when the model server is not installed', async () => {
    opened = await open('index.html', bootReplies({ ollama_status: { ok: MISSING } }));
    await opened.page.locator('.app').waitFor();
    await opened.page.clock.runFor(15000);
    const names = await opened.names();
    expect(names).not.toContain('ollama_start');
    expect(names).not.toContain('ollama_list');
  });

  it('on a first run shows the wizard and keeps the island hidden', async () => {
    opened = await open('index.html', bootReplies({ get_settings: { ok: null } }));
    await opened.page.locator('.app .wizard').waitFor();
    expect(await opened.page.locator('.sidebar').count()).toBe(0);
    expect(await opened.names()).not.toContain('windows.show');
    await opened.screenshot('first-run');
  });

  it('after a failed settings load shows the error over the default layout, and only the dialogs listen', async () => {
    opened = await open(
      'index.html',
      bootReplies({ get_settings: { err: 'database disk image is malformed' } }),
    );
    await opened.page.locator('.app').waitFor();
    const toast = opened.page.locator('.toast.error');
    expect(await toast.innerText()).toBe('Не удалось загрузить настройки: database disk image is malformed');
    await opened.page.clock.runFor(15000);
    // The defaults have the wizard not done: the wizard's hardware check is the one other call.
    expect(await opened.names()).toEqual(['get_settings', 'hw_info', 'listen:tool-confirm']);
    await opened.screenshot('settings-load-failed');
  });

  it('lays the body out by the compact flag and the view', async () => {
    opened = await open('index.html', bootReplies());
    const { page } = opened;
    await page.locator('.nav-item', { hasText: 'Модели' }).click();
    await page.locator('.main.glass h1', { hasText: 'Модели' }).waitFor();
    await page.locator('.titlebar .compact-btn').click();
    // Compact mode shows the chat screen alone, whatever the view.
    await page.locator('.body.compact > .main.glass.chat .composer').waitFor();
    expect(await page.locator('.sidebar').count()).toBe(0);
    expect(await page.locator('.main.glass h1', { hasText: 'Модели' }).count()).toBe(0);
    await page.locator('.titlebar .compact-btn').click();
    await page.locator('.main.glass h1', { hasText: 'Модели' }).waitFor();
    expect(await page.locator('.sidebar').count()).toBe(1);
  });

  it('moves the window from the title bar but not from its buttons', async () => {
    opened = await open('index.html', bootReplies());
    const { page } = opened;
    await page.locator('.titlebar .logo').waitFor();
    await page.locator('.titlebar .logo').dispatchEvent('mousedown', { button: 0 });
    await page.locator('.titlebar .wbtn.close').dispatchEvent('mousedown', { button: 0 });
    await page.locator('.sidebar').dispatchEvent('mousedown', { button: 0 });
    await expect.poll(opened.names).toContain('window.startDragging');
    expect((await opened.names()).filter((n) => n.startsWith('window.'))).toEqual(['window.startDragging']);
  });
});
