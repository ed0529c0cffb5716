// The chat screen against the fake bridge: the composer, sending and streaming, the message view
// and the Markdown renderer.
import { describe, expect, it } from 'vitest';
import type { FakeReplies } from './fake-bridge';
import { choose, usePageSession, type OpenedPage } from './harness';
import { BRANDED_MODELS, BRANDED_SETTINGS, frameReplies, MESSAGES, STOPPED } from './replies';

const open = usePageSession();

const SETTINGS = {
  setup_done: true,
  system: 'manual',
  auto_route: false,
  default_model: 'qwen3:8b',
  tools: false,
  ...BRANDED_SETTINGS,
};

async function chatScreen(replies: FakeReplies = {}): Promise<OpenedPage> {
  const o = await open(
    'index.html',
    frameReplies({
      get_settings: { ok: SETTINGS },
      ollama_list: { ok: BRANDED_MODELS },
      ollama_capabilities: { ok: ['completion', 'tools'] },
      list_agents: { ok: [{ id: 3, name: 'Кодер', icon: '', description: '', system_prompt: '' }] },
      list_prompts: {
        ok: [
          { id: 1, title: 'Перевод', content: 'Переведи текст на английский', category: 'Текст' },
          { id: 2, title: 'Ревью кода', content: 'Проверь этот код', category: 'Код' },
        ],
      },
      get_messages: { ok: MESSAGES },
      chat_send: { ok: null },
      ...replies,
    }),
  );
  await o.page.locator('.composer textarea').waitFor();
  return o;
}

const argsOf = async (o: OpenedPage, name: string) =>
  (await o.calls()).filter((c) => c.name === name).map((c) => c.args);

const textBox = (o: OpenedPage) => o.page.locator('.composer textarea');

async function openChat(o: OpenedPage, title = 'План релиза') {
  await o.page.locator('.chat-item', { hasText: title }).click();
  await o.page.locator('.msg').first().waitFor();
}

describe('composer', () => {
  it('Enter sends and Shift+Enter breaks the line; a new chat takes the pending agent and project', async () => {
    const o = await chatScreen({ create_chat: { ok: 77 }, get_messages: { ok: [] } });
    const send = o.page.locator('.send-btn');
    expect(await send.isDisabled()).toBe(true);
    await textBox(o).press('Enter');
    await textBox(o).fill('   ');
    expect(await send.isDisabled()).toBe(true);

    await choose(o.page.locator('.agent-select'), '3');
    await choose(o.page.locator('.project-select'), '2');
    await textBox(o).fill('');
    await textBox(o).pressSequentially('Привет');
    await textBox(o).press('Shift+Enter');
    await textBox(o).pressSequentially('мир');
    expect(await textBox(o).inputValue()).toBe('Привет\nмир');
    expect(await argsOf(o, 'chat_send')).toEqual([]);
    await textBox(o).press('Enter');

    await expect.poll(() => argsOf(o, 'chat_send')).toHaveLength(1);
    expect(await argsOf(o, 'create_chat')).toEqual([{ title: 'Новый чат', projectId: 2, agentId: 3 }]);
    expect((await argsOf(o, 'chat_send'))[0]).toEqual({
      chatId: 77,
      content: 'Привет\nмир',
      images: [],
      // A short question is answered in the instant mode, with its shorter context.
      opts: { model: 'qwen3:8b', think: false, tools: false, use_kb: false, language: 'ru', num_ctx: 4096, identity: '' },
    });
    expect(await textBox(o).inputValue()).toBe('');

    // Opening the new chat loads nothing over the question while its answer streams in.
    await o.fire('chat-token', { chat_id: 77, content: 'Здравствуйте', thinking: '' });
    await o.page.clock.runFor(20);
    await o.page.locator('.msg.live', { hasText: 'Здравствуйте' }).waitFor();
    expect(await o.page.locator('.msg.user').allTextContents()).toEqual(['Привет\nмир']);
    expect(await argsOf(o, 'get_messages')).not.toContainEqual({ chatId: 77 });
    await o.fire('chat-done', { chat_id: 77, meta: {}, error: null });
    await expect.poll(() => argsOf(o, 'get_messages')).toContainEqual({ chatId: 77 });
  });

  it('a second Enter while a new chat is being set up sends nothing more: one chat, one question', async () => {
    const o = await chatScreen({
      ollama_capabilities: { ok: ['completion', 'tools'], delay: 50 },
      create_chat: { ok: 77, delay: 100 },
      get_messages: { ok: [] },
    });
    await textBox(o).fill('Привет');
    await textBox(o).press('Enter');
    await o.page.clock.runFor(20);
    await textBox(o).press('Enter');
    await o.page.clock.runFor(200);
    await expect.poll(() => argsOf(o, 'chat_send')).toHaveLength(1);
    await o.page.clock.runFor(1000);
    expect(await argsOf(o, 'create_chat')).toHaveLength(1);
    expect(await argsOf(o, 'chat_send')).toHaveLength(1);
    expect(await o.page.locator('.msg.user').allTextContents()).toEqual(['Привет']);
    expect(await textBox(o).inputValue()).toBe('');
  });

  it('attaches dropped and picked files one by one; a failing file is reported and the rest still come', async () => {
    const o = await chatScreen({
      read_image_file: { ok: 'iVBORw0KGgo=' },
      extract_document: [
        { err: 'не удалось прочитать PDF' },
        { ok: { name: 'notes.txt', text: 'x'.repeat(12345), chars: 12345 } },
        { ok: { name: 'Makefile', text: 'all:', chars: 4 } },
      ],
      'dialog.open': { ok: ['/home/u/Makefile'] },
    });
    await expect.poll(() => o.listenerCount('drop')).toBe(1);
    await o.fire('drop', { paths: ['/home/u/cat.PNG', '/home/u/broken.pdf', '/home/u/notes.txt'] });
    await o.page.locator('.attachment', { hasText: 'notes.txt' }).waitFor();
    expect(await o.page.locator('.toast.error').allInnerTexts()).toEqual(['broken.pdf: не удалось прочитать PDF']);

    await o.page.locator('.icon-btn.attach').click();
    await o.page.locator('.attachment', { hasText: 'Makefile' }).waitFor();
    expect(await o.page.locator('.attachment').evaluateAll((nodes) => nodes.map((n) => n.textContent!.replace(/\s/g, ' ')))).toEqual([
      'cat.PNG',
      'notes.txt · 12 345 симв.',
      'Makefile · 4 симв.',
    ]);
    expect((await argsOf(o, 'dialog.open'))[0]).toMatchObject([{ multiple: true }]);
    expect(await argsOf(o, 'read_image_file')).toEqual([{ path: '/home/u/cat.PNG' }]);
    expect(await o.page.locator('.send-btn').isDisabled()).toBe(false);

    // A paste of text only is left to the text box; a pasted picture becomes an attachment.
    const paste = (withImage: boolean) =>
      textBox(o).evaluate((box, image) => {
        const data = new DataTransfer();
        data.setData('text/plain', 'просто текст');
        if (image) data.items.add(new File([new Uint8Array([137, 80, 78, 71])], '', { type: 'image/png' }));
        box.dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true }));
      }, withImage);
    await paste(false);
    expect(await o.page.locator('.attachment').count()).toBe(3);
    await paste(true);
    await o.page.locator('.attachment', { hasText: 'image.png' }).waitFor();

    await o.page.locator('.attachment', { hasText: 'notes.txt' }).locator('.x').click();
    expect(await o.page.locator('.attachment').count()).toBe(3);
  });

  it('"/" lists the prompts that match, and a click puts the prompt into the text box', async () => {
    const o = await chatScreen();
    await textBox(o).fill('/');
    expect(await o.page.locator('.prompt-pop .picker-item').count()).toBe(2);
    // "Перевод" holds "рев" too.
    await textBox(o).fill('/РЕВ');
    expect(await o.page.locator('.prompt-pop .picker-item').count()).toBe(2);
    await textBox(o).fill('/РЕВЬ');
    expect(await o.page.locator('.prompt-pop .picker-item b').allInnerTexts()).toEqual(['Ревью кода']);
    await o.page.locator('.prompt-pop .picker-item').click();
    expect(await textBox(o).inputValue()).toBe('Проверь этот код');
    expect(await o.page.locator('.prompt-pop').count()).toBe(0);
  });
});

describe('composerInsert', () => {
  it('puts text from another screen into the text box once, focused, and the box grows to hold it', async () => {
    const long = Array.from({ length: 30 }, (_, i) => `строка ${i + 1}`).join('\n');
    const o = await chatScreen({
      list_prompts: { ok: [{ id: 1, title: 'Длинный', content: long, category: '' }] },
    });
    const boxHeight = () => textBox(o).evaluate((node) => node.getBoundingClientRect().height);
    const emptyHeight = await boxHeight();
    const library = o.page.locator('.nav-item', { hasText: 'Промпты и агенты' });
    const chat = o.page.locator('.mode-switch button', { hasText: 'Чат' });

    await library.click();
    await o.page.locator('.prompt-use').click();
    await expect.poll(() => textBox(o).inputValue()).toBe(long);
    expect(await textBox(o).evaluate((node) => node === document.activeElement)).toBe(true);
    // Thirty lines are taller than the box may grow: it stops at 260 px and scrolls.
    await expect.poll(boxHeight).toBe(260);
    expect(emptyHeight).toBeLessThan(260);

    // Handed over once: coming back to the chat later brings nothing back.
    await library.click();
    await chat.click();
    await textBox(o).waitFor();
    expect(await textBox(o).inputValue()).toBe('');
  });
});

describe('answers', () => {
  it('streams into the live bubble, which the stored message replaces without a gap; Stop asks chat_stop', async () => {
    const stored = [
      ...MESSAGES,
      { id: 103, role: 'user', content: 'А сроки?', thinking: '', images: [], meta: null, created_at: 1 },
      {
        id: 104,
        role: 'assistant',
        content: 'Ответ готов',
        thinking: '',
        images: [],
        meta: { model: 'qwen3:8b', tokens: 3, tps: 12.5, stopped: true },
        created_at: 2,
      },
    ];
    const o = await chatScreen({ get_messages: [{ ok: MESSAGES }, { ok: stored, delay: 300 }] });
    await openChat(o);
    await textBox(o).fill('А сроки?');
    await o.page.locator('.send-btn').click();
    await expect.poll(() => argsOf(o, 'chat_send')).toHaveLength(1);
    await o.page.locator('.msg.user', { hasText: 'А сроки?' }).waitFor();

    await o.fire('chat-token', { chat_id: 11, content: 'Ответ ', thinking: '' });
    await o.fire('chat-token', { chat_id: 11, content: 'готов', thinking: '' });
    // The bubble draws on the next frame.
    await o.page.clock.runFor(20);
    await o.page.locator('.msg.live', { hasText: 'Ответ готов' }).waitFor();
    await o.page.locator('.send-btn.stop').click();
    await expect.poll(() => argsOf(o, 'chat_stop')).toEqual([{ chatId: 11 }]);

    await o.page.evaluate(() => {
      const list = document.querySelector('.messages')!;
      const seen: boolean[] = [];
      (window as unknown as { __seen: boolean[] }).__seen = seen;
      new MutationObserver(() => seen.push(list.textContent!.includes('Ответ готов'))).observe(list, {
        childList: true,
        subtree: true,
        characterData: true,
      });
    });
    await o.fire('chat-done', { chat_id: 11, meta: {}, error: null });
    await o.page.clock.runFor(300);
    await o.page.locator('.msg .meta-text', { hasText: 'остановлено' }).waitFor();
    expect(await o.page.locator('.msg.live').count()).toBe(0);
    expect(await o.page.locator('.msg .meta-text').last().innerText()).toBe(
      'Norvala Core 1.0 · 3 ток. · 12.5 ток/с · остановлено',
    );
    const seen = await o.page.evaluate(() => (window as unknown as { __seen: boolean[] }).__seen);
    expect(seen.length).toBeGreaterThan(0);
    expect(seen.every(Boolean)).toBe(true);
  });

  it('regenerate removes the last exchange and asks the question again', async () => {
    const o = await chatScreen({ delete_message: { ok: null } });
    await openChat(o);
    await o.page.locator('.msg.assistant .regenerate').click();
    await expect.poll(() => argsOf(o, 'chat_send')).toHaveLength(1);
    expect(await argsOf(o, 'delete_message')).toEqual([{ id: 102 }, { id: 101 }]);
    expect((await argsOf(o, 'chat_send'))[0]).toMatchObject({ chatId: 11, content: 'Что осталось до релиза?' });
  });

  it.each([
    ['the model server is stopped', { ollama_status: { ok: STOPPED } }, 'Ollama не запущена'],
    ['no model is chosen or installed', { get_settings: { ok: { ...SETTINGS, default_model: '' } }, ollama_list: { ok: [] } }, null],
  ] as [string, FakeReplies, string | null][])('a regenerate refused because %s keeps the exchange', async (_, replies, toast) => {
    const o = await chatScreen({ delete_message: { ok: null }, ...replies });
    await openChat(o);
    await o.page.locator('.msg.assistant .regenerate').click();
    await o.page.locator('.toast.error').first().waitFor();
    if (toast) expect(await o.page.locator('.toast.error').first().innerText()).toContain(toast);
    expect(await argsOf(o, 'delete_message')).toEqual([]);
    expect(await argsOf(o, 'chat_send')).toEqual([]);
    expect(await o.page.locator('.msg.user').count()).toBe(1);
    expect(await o.page.locator('.msg.assistant').count()).toBe(1);
  });

  it('a bad rating with a cancelled comment stores an empty comment and runs the learner', async () => {
    const o = await chatScreen({ add_feedback: { ok: null }, list_feedback: { ok: [] } });
    await openChat(o);
    await o.page.locator('.msg.assistant .rate-bad').click();
    await o.page.locator('.modal').waitFor();
    await o.page.locator('.modal .btn', { hasText: 'Отмена' }).click();
    await expect.poll(() => argsOf(o, 'add_feedback')).toEqual([{ messageId: 102, rating: -1, comment: '' }]);
    await expect.poll(o.names).toContain('list_feedback');
    expect((await argsOf(o, 'get_messages')).length).toBe(2);
  });

  it('scrolled up by more than 240 px, the list stays where the reader left it', async () => {
    const many = Array.from({ length: 60 }, (_, index) => ({
      id: 1000 + index,
      role: index % 2 ? 'assistant' : 'user',
      content: `Сообщение ${index}\n\nВторой абзац сообщения ${index}.`,
      thinking: '',
      images: [],
      meta: null,
      created_at: index,
    }));
    const o = await chatScreen({ get_messages: { ok: many } });
    await openChat(o);
    const list = o.page.locator('.messages');
    await expect.poll(() => list.evaluate((el) => el.scrollHeight - el.scrollTop - el.clientHeight)).toBeLessThan(2);
    // Only the rows in view are drawn.
    expect(await o.page.locator('.msg').count()).toBeLessThan(40);

    await list.evaluate((el) => {
      el.scrollTop = el.scrollHeight - el.clientHeight - 600;
      el.dispatchEvent(new Event('scroll'));
    });
    // What the reader sees: the first row in view and where it stands. Rows above it may still be
    // measured meanwhile, which moves the scroll offset but not the view.
    const inView = () =>
      list.evaluate((el) => {
        const top = el.getBoundingClientRect().top;
        const row = [...el.querySelectorAll<HTMLElement>('.row-slot')].find((slot) => slot.getBoundingClientRect().bottom > top);
        return { row: row?.dataset.index, at: Math.round((row?.getBoundingClientRect().top ?? 0) - top) };
      });
    const before = await inView();
    expect(before.row).toBeDefined();
    const height = await list.evaluate((el) => el.scrollHeight);
    await o.fire('chat-token', { chat_id: 11, content: 'новый текст '.repeat(50), thinking: '' });
    await o.page.clock.runFor(20);
    await o.page.locator('.msg.live', { hasText: 'новый текст' }).waitFor();
    expect(await list.evaluate((el) => el.scrollHeight)).toBeGreaterThan(height);
    expect(await inView()).toEqual(before);

    await list.evaluate((el) => {
      el.scrollTop = el.scrollHeight;
      el.dispatchEvent(new Event('scroll'));
    });
    await o.fire('chat-token', { chat_id: 11, content: '\n\nещё абзац '.repeat(20), thinking: '' });
    await o.page.clock.runFor(20);
    await o.page.locator('.msg.live', { hasText: 'ещё абзац' }).waitFor();
    await expect.poll(() => list.evaluate((el) => el.scrollHeight - el.scrollTop - el.clientHeight)).toBeLessThan(2);
  });
});

describe('a long chat', () => {
  const rows = (chat: number, count: number) =>
    Array.from({ length: count }, (_, index) => ({
      id: chat * 1000 + index,
      role: index % 2 ? 'assistant' : 'user',
      content: index % 2 ? `Чат ${chat}, ответ ${index}\n\n- пункт\n- пункт` : `Чат ${chat}, вопрос ${index}`,
      thinking: '',
      images: [],
      meta: null,
      created_at: index,
    }));
  const message = (o: OpenedPage, chat: number, index: number) =>
    o.page.locator('.msg', { hasText: new RegExp(`Чат ${chat}, (вопрос|ответ) ${index}(?!\\d)`) });
  const gapBelow = (o: OpenedPage) =>
    o.page.locator('.messages').evaluate((el) => el.scrollHeight - el.scrollTop - el.clientHeight);
  const scrollTo = (o: OpenedPage, top: 'top' | 'bottom' | number) =>
    o.page.locator('.messages').evaluate((el, to) => {
      el.scrollTop = to === 'top' ? 0 : to === 'bottom' ? el.scrollHeight : el.scrollHeight - el.clientHeight - to;
      el.dispatchEvent(new Event('scroll'));
    }, top);

  it('opens at its end, scrolls back to its first message, and keeps a sent question in view', async () => {
    const o = await chatScreen({ get_messages: { ok: rows(11, 300) } });
    await openChat(o);
    await message(o, 11, 299).waitFor();
    await expect.poll(() => gapBelow(o)).toBeLessThan(2);
    expect(await o.page.locator('.msg').count()).toBeLessThan(40);
    expect(await message(o, 11, 0).count()).toBe(0);

    // Rows measured on the way up move the ones above them; the top is reached all the same.
    await expect
      .poll(async () => {
        await scrollTo(o, 'top');
        return message(o, 11, 0).count();
      })
      .toBe(1);
    expect(await message(o, 11, 299).count()).toBe(0);

    await expect
      .poll(async () => {
        await scrollTo(o, 'bottom');
        return gapBelow(o);
      })
      .toBeLessThan(2);
    await textBox(o).fill('Новый вопрос');
    await textBox(o).press('Enter');
    await o.page.locator('.msg.user', { hasText: 'Новый вопрос' }).waitFor();
    await expect.poll(() => gapBelow(o)).toBeLessThan(2);
  });

  it('another chat opened while the reader is scrolled up shows its own end', async () => {
    const o = await chatScreen({ get_messages: [{ ok: rows(11, 300) }, { ok: rows(12, 300) }] });
    await openChat(o);
    await expect.poll(() => gapBelow(o)).toBeLessThan(2);
    await scrollTo(o, 2000);
    await expect.poll(() => gapBelow(o)).toBeGreaterThan(1000);

    await o.page.locator('.chat-item', { hasText: 'Ремонт кухни' }).click();
    await message(o, 12, 299).waitFor();
    await expect.poll(() => gapBelow(o)).toBeLessThan(2);
  });
});

describe('Markdown', () => {
  const FIXTURE = [
    'Текст <script>window.__pwned = 1</script> и <b>жирный</b>.',
    '',
    '[опасная ссылка](javascript:alert(1)) и [сайт](https://example.org)',
    '',
    '| a | b |',
    '|---|---|',
    '| 1 | 2 |',
    '',
    '- [x] готово',
    '- [ ] не готово',
    '',
    '```python',
    'def f():',
    '    return 1',
    '```',
    '',
    '```zig',
    'const x = 1;',
    '```',
    '',
    '```',
    'function f() { return document.title; }',
    '```',
  ].join('\n');

  it('keeps raw HTML as text, kills script links, and renders tables, task lists and code blocks', async () => {
    const o = await chatScreen({
      get_messages: { ok: [{ ...MESSAGES[1], content: FIXTURE }] },
    });
    await openChat(o);
    const bubble = o.page.locator('.msg.assistant .bubble');
    // The renderer's chunk loads on first use; until then the text shows plain.
    await bubble.locator('table').waitFor();
    expect(await bubble.locator('script, b').count()).toBe(0);
    expect(await bubble.innerText()).toContain('<script>window.__pwned = 1</script>');
    expect(await o.page.evaluate(() => (window as unknown as { __pwned?: number }).__pwned)).toBeUndefined();
    const links = await bubble.locator('a').evaluateAll((nodes) =>
      nodes.map((a) => [a.textContent, a.getAttribute('href') ?? '', a.getAttribute('target'), a.getAttribute('rel')]),
    );
    expect(links).toEqual([
      ['опасная ссылка', '', '_blank', 'noreferrer'],
      ['сайт', 'https://example.org', '_blank', 'noreferrer'],
    ]);
    expect(await bubble.locator('table td').allInnerTexts()).toEqual(['1', '2']);
    expect(await bubble.locator('li input[type=checkbox]').evaluateAll((boxes) => boxes.map((b) => (b as HTMLInputElement).checked))).toEqual([true, false]);

    const blocks = bubble.locator('.codeblock');
    expect(await blocks.locator('.bar .language').allInnerTexts()).toEqual(['python', 'zig', 'code']);
    expect(await blocks.nth(0).locator('pre .hljs-keyword').count()).toBeGreaterThan(0);
    expect(await blocks.nth(1).locator('pre span').count()).toBe(0);
    expect(await blocks.nth(2).locator('pre span[class^=hljs-]').count()).toBeGreaterThan(0);
    await blocks.nth(0).locator('.bar button', { hasText: 'Сохранить' }).click();
    await blocks.nth(2).locator('.bar button', { hasText: 'Сохранить' }).click();
    await expect.poll(() => argsOf(o, 'dialog.save')).toEqual([[{ defaultPath: 'code.py' }], [{ defaultPath: 'code.txt' }]]);
    await o.screenshot('chat-markdown');
  });
});

describe('small signs', () => {
  it('keeps the line breaks of a user message and confirms a copied message for a moment', async () => {
    const o = await chatScreen({
      get_messages: { ok: [{ ...MESSAGES[0], content: 'первая строка\nвторая строка' }, MESSAGES[1]] },
    });
    await openChat(o);
    const bubble = o.page.locator('.msg.user .bubble');
    expect(await bubble.evaluate((node) => getComputedStyle(node).whiteSpace)).toBe('pre-wrap');
    expect((await bubble.boundingBox())!.height).toBeGreaterThan(30);

    await o.page.evaluate(() => {
      const copied: string[] = [];
      (window as unknown as { copied: string[] }).copied = copied;
      Object.defineProperty(navigator, 'clipboard', { value: { writeText: async (text: string) => void copied.push(text) } });
    });
    const copy = o.page.locator('.msg.assistant .copy-message');
    await copy.click();
    await copy.locator('.copied-note', { hasText: 'Скопировано' }).waitFor();
    expect(await o.page.evaluate(() => (window as unknown as { copied: string[] }).copied)).toEqual([MESSAGES[1].content]);
    await o.page.clock.runFor(1600);
    expect(await copy.locator('.copied-note').count()).toBe(0);
  });

  it('Escape closes the model picker, then a drop-down over nothing else', async () => {
    const o = await chatScreen();
    await o.page.locator('.picker-btn').click();
    await o.page.locator('.picker-pop').waitFor();
    await o.page.keyboard.press('Escape');
    await expect.poll(() => o.page.locator('.picker-pop').count()).toBe(0);

    const agents = o.page.locator('.agent-select');
    await agents.click();
    await o.page.locator('.select-list').waitFor();
    await o.page.keyboard.press('ArrowDown');
    await o.page.keyboard.press('Escape');
    await expect.poll(() => o.page.locator('.select-list').count()).toBe(0);
    expect(await agents.getAttribute('data-value')).toBe('');
    expect(await o.page.evaluate(() => document.activeElement?.classList.contains('agent-select'))).toBe(true);

    // The keyboard alone picks a row.
    await o.page.keyboard.press('ArrowDown');
    await o.page.keyboard.press('ArrowDown');
    await o.page.keyboard.press('Enter');
    await expect.poll(() => agents.getAttribute('data-value')).toBe('3');

    // A dialog closes as its cancel button would.
    await openChat(o);
    await o.page.locator('.msg.assistant .rate-bad').click();
    await o.page.locator('.modal').waitFor();
    await o.page.keyboard.press('Escape');
    await expect.poll(() => o.page.locator('.modal').count()).toBe(0);
  });
});
