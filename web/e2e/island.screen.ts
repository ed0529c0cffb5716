// The island page against the fake bridge: the quick question, the selection translation, the
// notices, the status line, the microphone and the window operations.
import { describe, expect, it } from 'vitest';
import type { FakeReplies } from './fake-bridge';
import { usePageSession, type OpenedPage } from './harness';

const open = usePageSession();

const SETTINGS = { default_model: 'qwen3:8b', language: 'ru', tools: true, allow_control: false, allow_files: true };

async function openIsland(settings: Record<string, unknown> = {}, replies: FakeReplies = {}): Promise<OpenedPage> {
  const o = await open(
    'island.html',
    {
      get_settings: { ok: { ...SETTINGS, ...settings } },
      save_settings: { ok: null },
      quick_chat_id: { ok: 42 },
      'window.innerSize': { ok: { width: 300, height: 64 } },
      ...replies,
    },
    // The fake bridge sizes no window: the page gets the expanded height from the start.
    { width: 300, height: 360 },
  );
  await o.page.locator('.island .bar').waitFor();
  await expect.poll(() => o.listenerCount('island-translate')).toBe(1);
  return o;
}

const callsOf = async (o: OpenedPage, name: string) => (await o.calls()).filter((c) => c.name === name).map((c) => c.args);
// The status line is read again ten times a second.
const status = async (o: OpenedPage) => {
  await o.page.clock.runFor(100);
  return o.page.locator('.island .status').innerText();
};

describe('island', () => {
  it('asks the quick chat id first, then sends the quick question with the options', async () => {
    const o = await openIsland({}, { chat_send: { ok: null, delay: 5000 } });
    await o.fire('island-ask');
    await expect.poll(() => callsOf(o, 'window.setSize')).toEqual([[320, 360]]);
    const input = o.page.locator('.island-input');
    await o.page.clock.runFor(50);
    await expect.poll(() => input.evaluate((element) => element === document.activeElement)).toBe(true);
    await input.fill('Сколько времени?');
    await input.press('Enter');
    await expect.poll(async () => (await callsOf(o, 'chat_send')).length).toBe(1);
    const names = await o.names();
    expect(names.indexOf('quick_chat_id')).toBeLessThan(names.indexOf('chat_send'));
    expect((await callsOf(o, 'chat_send'))[0]).toEqual({
      chatId: 42,
      content: 'Сколько времени?',
      images: [],
      opts: { model: 'qwen3:8b', think: false, tools: true, use_kb: false, language: 'ru' },
    });
    expect(await input.inputValue()).toBe('');
    expect(await o.page.locator('.island .question').innerText()).toBe('Сколько времени?');
    expect(await o.page.locator('.island .orb').getAttribute('class')).toBe('orb busy');

    // The quick chat fills the answer; another chat only runs through the status line.
    await o.fire('gen-status', { active: true, model: 'qwen3:8b' });
    await o.fire('chat-token', { chat_id: 42, content: 'Сейчас **полдень**.', thinking: '' });
    await o.fire('chat-token', { chat_id: 7, content: 'Другой\n\n  чат', thinking: '' });
    await o.page.locator('.island .answer strong', { hasText: 'полдень' }).waitFor();
    expect(await o.page.locator('.island .answer').innerText()).toBe('Сейчас полдень.');
    expect(await status(o)).toBe('Сейчас **полдень**.Другой чат');
    await o.fire('gen-status', { active: false, model: 'qwen3:8b', tps: 31.5 });
    await o.page.clock.runFor(5000);
    await expect.poll(() => status(o)).toBe('Norvala · 31.5 ток/с');
    await o.screenshot('island-answer');

    await o.page.locator('.ask-more').click();
    await o.page.locator('.island .answer').waitFor({ state: 'detached' });
    await input.press('Escape');
    await expect.poll(async () => (await callsOf(o, 'window.setSize')).at(-1)).toEqual([320, 64]);
    expect(await o.page.locator('.island .panel').count()).toBe(0);
  });

  it('a quick question before the chat id is known asks for it again', async () => {
    const o = await openIsland({ tools: false }, {
      quick_chat_id: [{ err: 'database is locked' }, { ok: 9 }],
      chat_send: { err: 'Ollama 404: model not found' },
    });
    await o.page.locator('.ask-toggle').click();
    await o.page.locator('.island-input').fill('Привет');
    await o.page.locator('.island-input').press('Enter');
    await o.page.locator('.island .answer', { hasText: 'Ollama 404: model not found' }).waitFor();
    expect(await o.names()).toEqual(expect.arrayContaining(['quick_chat_id', 'quick_chat_id', 'chat_send']));
    expect((await callsOf(o, 'chat_send'))[0]).toMatchObject({ chatId: 9, opts: { tools: false } });
  });

  it('translates the selection: Cyrillic into English, the final text replacing the stream', async () => {
    const o = await openIsland({}, {
      cmd_grab_selection: { ok: '  Добрый вечер \n' },
      ai_complete: { ok: 'Good evening', delay: 1000 },
    });
    await o.fire('island-translate');
    await expect.poll(async () => (await callsOf(o, 'ai_complete')).length).toBe(1);
    const call = (await callsOf(o, 'ai_complete'))[0] as Record<string, string>;
    expect(call.reqId).toMatch(/^isl\d+$/);
    expect(call).toMatchObject({ model: 'qwen3:8b', prompt: 'Добрый вечер' });
    expect(call.system).toContain("Translate the user's text into English.");
    expect(await o.page.locator('.island .question').innerText()).toBe('→ English');
    await o.fire('complete-token', { req_id: 'isl1', content: 'чужое' });
    await o.fire('complete-token', { req_id: call.reqId, content: 'Good eve' });
    await o.page.locator('.island .answer', { hasText: 'Good eve' }).waitFor();
    await o.page.clock.runFor(1000);
    await o.page.locator('.island .answer', { hasText: 'Good evening' }).waitFor();
    expect(await o.page.locator('.island .answer').innerText()).toBe('Good evening');
  });

  it('without a default model answers through the installed chat model, and with none says so as a notice', async () => {
    const installed = [{ name: 'bge-m3:latest' }, { name: 'gemma3:4b' }];
    const o = await openIsland({ default_model: '' }, {
      ollama_list: { ok: installed },
      chat_send: { ok: null },
      cmd_grab_selection: { ok: 'Hello' },
      ai_complete: { ok: 'Привет' },
    });
    await o.fire('island-ask');
    await o.page.locator('.island-input').fill('Который час?');
    await o.page.locator('.island-input').press('Enter');
    await expect.poll(async () => (await callsOf(o, 'chat_send')).length).toBe(1);
    expect((await callsOf(o, 'chat_send'))[0]).toMatchObject({ opts: { model: 'gemma3:4b' } });
    await o.fire('island-translate');
    await expect.poll(async () => (await callsOf(o, 'ai_complete')).length).toBe(1);
    expect((await callsOf(o, 'ai_complete'))[0]).toMatchObject({ model: 'gemma3:4b', prompt: 'Hello' });

    for (const [reply, reason] of [
      [{ ok: [] }, 'Нет моделей — скачайте в разделе «Модели»'],
      [{ err: 'Ollama не запущена' }, 'Ollama не запущена'],
    ] as const) {
      const bare = await openIsland({ default_model: '' }, { ollama_list: reply, cmd_grab_selection: { ok: 'Hello' } });
      await bare.fire('island-ask');
      await bare.page.locator('.island-input').fill('Который час?');
      await bare.page.locator('.island-input').press('Enter');
      await bare.page.locator('.island .notif', { hasText: reason }).waitFor();
      await bare.fire('island-translate');
      await expect.poll(async () => (await callsOf(bare, 'ollama_list')).length).toBe(2);
      expect(await bare.names()).not.toContain('chat_send');
      expect(await bare.names()).not.toContain('ai_complete');
    }
  });

  it('Ctrl+Alt+T with nothing selected shows its notice for 5 s', async () => {
    const o = await openIsland({}, { cmd_grab_selection: { ok: '  ' } });
    await o.fire('island-translate');
    await expect.poll(async () => (await callsOf(o, 'cmd_grab_selection')).length).toBe(1);
    const notice = 'Выделите текст в любой программе и нажмите Ctrl+Alt+T';
    expect(await status(o)).toBe(notice);
    await o.page.clock.runFor(4799);
    expect(await status(o)).toBe(notice);
    expect(await o.page.locator('.island .panel').count()).toBe(0);
    await o.fire('island-ask');
    await o.page.locator('.island .notif', { hasText: notice }).waitFor();
    await o.page.clock.runFor(1);
    await o.page.locator('.island .notif').waitFor({ state: 'detached' });
    expect(await status(o)).toBe('Norvala');
    expect(await callsOf(o, 'ai_complete')).toEqual([]);
  });

  it('a left click while muted only unmutes; a right click toggles', async () => {
    const o = await openIsland({ mic_muted: true });
    const mic = o.page.locator('.icon-btn.mic');
    expect(await mic.getAttribute('title')).toBe('Микрофон выключен');
    await mic.click();
    await expect.poll(async () => ((await callsOf(o, 'save_settings')).at(-1) as { value: { mic_muted: boolean } })?.value.mic_muted).toBe(false);
    expect((await o.emitted()).some((e) => e.event === 'voice-activate')).toBe(false);
    expect(await mic.getAttribute('title')).toBe('Голосовая команда');

    await mic.click();
    await expect.poll(async () => (await o.emitted()).filter((e) => e.event === 'voice-activate').length).toBe(1);
    await mic.click({ button: 'right' });
    await expect.poll(async () => ((await callsOf(o, 'save_settings')).at(-1) as { value: { mic_muted: boolean } }).value.mic_muted).toBe(true);
    expect((await o.emitted()).filter((e) => e.event === 'voice-activate')).toHaveLength(1);
    expect((await callsOf(o, 'save_settings')).length).toBe(2);
  });

  it('mirrors the operator ahead of everything and stops it; media keys, orb, hide and resize', async () => {
    const o = await openIsland({}, { operator_stop: { ok: null }, cmd_media: { ok: null } });
    expect(await o.page.locator('.emergency-stop').count()).toBe(0);
    await o.fire('voice-state', { state: 'listening', text: '' });
    await expect.poll(() => status(o)).toBe('Слушаю…');
    expect(await o.page.locator('.island .orb').getAttribute('class')).toBe('orb listen');
    await o.fire('operator-event', { run_id: 3, kind: 'status', data: { status: 'running', task: 'Открой редактор', model: 'm' } });
    await expect.poll(() => status(o)).toBe('Открой редактор');
    await o.fire('operator-event', { run_id: 3, kind: 'action', data: { name: 'type_text', args: { text: 'x'.repeat(80) } } });
    await expect.poll(() => status(o)).toBe(`type_text {"text":"${'x'.repeat(51)}`);
    await o.page.locator('.emergency-stop').click();
    await expect.poll(async () => (await callsOf(o, 'operator_stop')).length).toBe(1);
    await o.fire('operator-event', { run_id: null, kind: 'stop', data: null });
    await expect.poll(() => status(o)).toBe('Слушаю…');
    expect(await o.page.locator('.emergency-stop').count()).toBe(0);

    await o.page.locator('.media-previous').click();
    await o.page.locator('.media-play').click();
    await o.page.locator('.media-next').click();
    await expect.poll(() => callsOf(o, 'cmd_media')).toEqual([{ action: 'previous' }, { action: 'play_pause' }, { action: 'next' }]);

    await o.page.locator('.island .orb').click();
    await expect.poll(async () => (await o.names()).filter((n) => n.startsWith('windows.'))).toEqual([
      'windows.show',
      'windows.unminimize',
      'windows.setFocus',
    ]);
    expect(await callsOf(o, 'windows.setFocus')).toEqual([['main']]);
    await o.page.locator('.hide-island').click();
    await expect.poll(async () => (await o.names()).includes('window.hide')).toBe(true);
    await o.page.locator('.resize-grip').dispatchEvent('mousedown', { button: 0 });
    await expect.poll(() => callsOf(o, 'window.startResizeDragging')).toEqual([['south-east']]);
    expect(await callsOf(o, 'save_settings')).toEqual([]);
  });
});
