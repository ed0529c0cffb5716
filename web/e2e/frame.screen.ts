import { describe, expect, it } from 'vitest';
import { usePageSession, type OpenedPage } from './harness';
import { BRANDED_MODELS, BRANDED_SETTINGS, CODE_WRITE_CONFIRM, frameReplies, RUN_COMMAND_CONFIRM } from './replies';

const open = usePageSession();

async function booted(replies = frameReplies()): Promise<OpenedPage> {
  const o = await open('index.html', replies);
  await o.page.locator('.app .titlebar').waitFor();
  return o;
}

const windowCalls = async (o: OpenedPage) =>
  (await o.calls()).filter((c) => c.name.startsWith('window.')).map((c) => [c.name, ...(c.args as unknown[])]);

describe('tool confirmations', () => {
  it('queue up and are answered in arrival order; the backdrop does not dismiss them', async () => {
    const o = await booted(frameReplies({ tool_confirm: { ok: null } }));
    await expect.poll(() => o.listenerCount('tool-confirm')).toBe(1);
    await o.fire('tool-confirm', CODE_WRITE_CONFIRM);
    await o.fire('tool-confirm', RUN_COMMAND_CONFIRM);

    const dialog = o.page.locator('.modal.tool-confirm');
    await dialog.waitFor();
    expect(await dialog.locator('h3').innerText()).toBe('Требуется подтверждение');
    expect(await dialog.locator('.badge.warn').innerText()).toBe('Изменение файла проекта');
    const lines = await dialog.locator('.out.diff > div').evaluateAll((nodes) =>
      nodes.map((node) => [node.className, node.textContent]),
    );
    expect(lines).toEqual([
      ['', '--- a/src/app.py'],
      ['', '+++ b/src/app.py'],
      ['hunk', '@@ -1,3 +1,4 @@'],
      ['', ' import sys'],
      ['del', '-print("hello")'],
      ['add', '+print("привет")'],
      ['add', '+print(sys.argv)'],
      ['', ' '],
      ['', ' def main():'],
    ]);
    const colours = await dialog.locator('.out.diff > div').evaluateAll((nodes) =>
      nodes.map((node) => getComputedStyle(node).color),
    );
    expect(colours[0]).toBe(colours[3]);
    expect(new Set([colours[2], colours[4], colours[5], colours[3]]).size).toBe(4);
    // The layout width: the dialog opens with a short scale-in that a slow machine may still show.
    expect(await dialog.evaluate((node) => (node as HTMLElement).offsetWidth)).toBe(900);
    await o.screenshot('tool-confirm-diff');

    await o.page.locator('.modal-bg').click({ position: { x: 5, y: 5 } });
    expect(await dialog.locator('.badge.warn').innerText()).toBe('Изменение файла проекта');
    await dialog.locator('.btn.primary', { hasText: 'Разрешить' }).click();

    await dialog.locator('.badge.warn', { hasText: 'Выполнить команду' }).waitFor();
    expect(await dialog.locator('.out').innerText()).toBe('ls -la ~/Documents');
    expect(await dialog.evaluate((node) => (node as HTMLElement).offsetWidth)).toBe(560);
    await dialog.locator('.btn', { hasText: 'Запретить' }).click();
    await expect.poll(() => dialog.count()).toBe(0);

    expect((await o.calls()).filter((c) => c.name === 'tool_confirm').map((c) => c.args)).toEqual([
      { id: 'confirm-1', approved: true },
      { id: 'confirm-2', approved: false },
    ]);
  });

  it('an unknown tool shows its own name, and a failed answer still moves on quietly', async () => {
    const o = await booted(frameReplies({ tool_confirm: { err: 'нет такого запроса' } }));
    await expect.poll(() => o.listenerCount('tool-confirm')).toBe(1);
    await o.fire('tool-confirm', { id: 'x', chat_id: 1, tool: 'web_fetch', details: 'https://example.org' });
    const dialog = o.page.locator('.modal.tool-confirm');
    expect(await dialog.locator('.badge.warn').innerText()).toBe('web_fetch');
    await dialog.locator('.btn.primary').click();
    await expect.poll(() => dialog.count()).toBe(0);
    expect(await o.page.locator('.toast').count()).toBe(0);
  });

  it('shows in full when raised while nobody looks at the window', async () => {
    const o = await booted(frameReplies({ tool_confirm: { ok: null } }));
    await expect.poll(() => o.listenerCount('tool-confirm')).toBe(1);
    // A hidden window stills its endless animations at once; the unfocused one does after a grace.
    await o.page.evaluate(() => {
      Object.defineProperty(document, 'hidden', { configurable: true, get: () => true });
      document.dispatchEvent(new Event('visibilitychange'));
    });
    expect(await o.page.evaluate(() => document.documentElement.classList.contains('still'))).toBe(true);
    await o.fire('tool-confirm', RUN_COMMAND_CONFIRM);
    const opacities = () =>
      o.page.evaluate(() => ['.modal-bg', '.modal.tool-confirm'].map((s) => getComputedStyle(document.querySelector(s)!).opacity));
    await o.page.locator('.modal.tool-confirm').waitFor();
    await expect.poll(opacities).toEqual(['1', '1']);
  });
});

describe('title bar', () => {
  it('compact mode on a maximised window shrinks it on top, and leaving restores the remembered size', async () => {
    const o = await booted(
      frameReplies({
        'window.isMaximized': { ok: true },
        'window.innerSize': { ok: { width: 2560, height: 1400 } },
        'window.scaleFactor': { ok: 2 },
      }),
    );
    await o.page.locator('.compact-btn').click();
    await o.page.locator('.compact-btn.on').waitFor();
    expect(await windowCalls(o)).toEqual([
      ['window.innerSize'],
      ['window.scaleFactor'],
      ['window.isMaximized'],
      ['window.unmaximize'],
      ['window.setAlwaysOnTop', true],
      ['window.setSize', 430, 680],
    ]);
    expect(await o.page.locator('.body.compact .sidebar').count()).toBe(0);

    await o.page.locator('.compact-btn').click();
    await o.page.locator('.compact-btn:not(.on)').waitFor();
    expect((await windowCalls(o)).slice(6)).toEqual([
      ['window.setAlwaysOnTop', false],
      ['window.setSize', 1280, 700],
    ]);
    await o.page.locator('.sidebar').waitFor();
  });

  it.each([
    ['a user whose policy hides the code workspace', false, false, false],
    ['the administrator, whatever the policy', true, true, true],
  ])('for %s the mode switch shows: %s', async (_who, admin, shown, badge) => {
    const o = await booted(
      frameReplies({
        admin_status: { ok: admin },
        policy_current: { ok: { published: { code: false }, version: 3, policy_url: '' } },
        get_settings: { ok: { setup_done: true, admin_unrestricted: true } },
      }),
    );
    expect(await o.page.locator('.mode-switch').count()).toBe(shown ? 1 : 0);
    const adminBadge = o.page.locator('.titlebar .badge.warn', { hasText: 'ADMIN' });
    expect(await adminBadge.count()).toBe(badge ? 1 : 0);
    if (!shown) return;
    expect(await adminBadge.getAttribute('title')).toBe('Режим администратора без ограничений');
    await o.page.locator('.mode-switch button', { hasText: 'Код' }).click();
    await o.page.locator('.body.compact h1', { hasText: 'Код' }).waitFor();
    expect(await o.page.locator('.sidebar').count()).toBe(0);
    await o.screenshot('mode-switch-code');
    await o.page.locator('.mode-switch button', { hasText: 'Чат' }).click();
    await o.page.locator('.sidebar').waitFor();
  });

  it('the island button saves the setting first, then shows or hides the island', async () => {
    const o = await booted(
      frameReplies({
        // Already branded, so the boot saves nothing and every save below is the button's.
        get_settings: { ok: { setup_done: true, island: false, ...BRANDED_SETTINGS } },
        ollama_list: { ok: BRANDED_MODELS },
        save_settings: { ok: null, delay: 500 },
      }),
    );
    const button = o.page.locator('.island-btn');
    await button.click();
    await expect.poll(o.names).toContain('save_settings');
    expect(await o.names()).not.toContain('windows.show');
    await o.page.clock.runFor(500);
    await expect.poll(o.names).toContain('windows.show');
    await o.page.locator('.island-btn.on').waitFor();

    await button.click();
    await o.page.clock.runFor(500);
    await expect.poll(o.names).toContain('windows.hide');
    const calls = (await o.calls()).filter((c) => ['save_settings', 'windows.show', 'windows.hide'].includes(c.name));
    expect(calls.map((c) => [c.name, c.name === 'save_settings' ? (c.args as { value: { island: boolean } }).value.island : c.args])).toEqual([
      ['save_settings', true],
      ['windows.show', ['island']],
      ['save_settings', false],
      ['windows.hide', ['island']],
    ]);
    expect((await o.emitted()).map((e) => e.event)).toEqual(['settings-changed', 'settings-changed']);
  });

  it('without an island window only the setting changes; a failed save shows and changes no window', async () => {
    const o = await booted(
      frameReplies({
        get_settings: { ok: { setup_done: true, island: false, ...BRANDED_SETTINGS } },
        ollama_list: { ok: BRANDED_MODELS },
        save_settings: [{ ok: null }, { err: 'disk I/O error' }],
        'windows.show': { err: 'нет окна island' },
      }),
    );
    await o.page.locator('.island-btn').click();
    await o.page.locator('.island-btn.on').waitFor();
    await expect.poll(o.names).toContain('windows.show');
    await o.page.locator('.island-btn').click();
    expect(await o.page.locator('.toast.error').innerText()).toBe('disk I/O error');
    expect(await o.names()).not.toContain('windows.hide');
  });
});

describe('icons', () => {
  it('every icon of the first layout is drawn from a symbol of the page', async () => {
    const o = await booted();
    const icons = await o.page.locator('svg.lucide:has(use)').evaluateAll((nodes) =>
      nodes.map((node) => {
        const id = node.querySelector('use')?.getAttribute('href')?.slice(1) ?? '';
        const symbol = document.getElementById(id);
        const box = node.querySelector('use')!.getBoundingClientRect();
        return { id, symbol: symbol?.tagName ?? null, shapes: symbol?.childElementCount ?? 0, drawn: box.width > 0 || box.height > 0 };
      }),
    );
    // The title bar, the navigation and the composer at least.
    expect(icons.length).toBeGreaterThan(20);
    for (const icon of icons) expect(icon).toMatchObject({ symbol: 'symbol', drawn: true });
    expect(icons.every((icon) => icon.shapes > 0)).toBe(true);
    // The sprite itself takes no room.
    expect(await o.page.locator('.titlebar').evaluate((node) => node.getBoundingClientRect().top)).toBe(0);
  });
});

describe('answers and screens', () => {
  it('an answer that ends with an error shows it and reloads the chat list', async () => {
    const o = await booted();
    await expect.poll(() => o.listenerCount('chat-done')).toBe(1);
    const reloads = async () => (await o.names()).filter((n) => n === 'list_chats').length;
    await o.fire('chat-done', { chat_id: 11, meta: {}, error: null });
    await expect.poll(reloads).toBe(2);
    await o.fire('chat-done', { chat_id: 11, meta: {}, error: 'Ollama 500: model requires more system memory' });
    await o.page.locator('.toast.error').waitFor();
    expect(await o.page.locator('.toast').allInnerTexts()).toEqual(['Ollama 500: model requires more system memory']);
    await expect.poll(reloads).toBe(3);
  });

  it('loads a screen with a large library only when its view is chosen', async () => {
    const o = await booted();
    const studioChunks = () => o.requests.filter((path) => /\/StudioScreen-[^/]*\.js$/.test(path));
    await o.page.locator('.sidebar .nav-item').first().waitFor();
    expect(o.requests.some((path) => path.endsWith('.js'))).toBe(true);
    expect(studioChunks()).toEqual([]);
    await o.page.locator('.nav-item', { hasText: 'RO Zeraze' }).click();
    await o.page.locator('.main.glass h1', { hasText: 'RO Zeraze' }).waitFor();
    expect(studioChunks()).toHaveLength(1);
  });
});
