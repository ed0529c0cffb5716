// The code workspace and its project agent against the fake bridge and a project folder held in
// the page.
import { describe, expect, it } from 'vitest';
import { installFakeProject } from './code-project';
import type { FakeReplies } from './fake-bridge';
import { START_TIME, chosenValue, usePageSession, type OpenedPage } from './harness';
import { BRANDED_MODELS, BRANDED_SETTINGS, frameReplies } from './replies';

const ROOT = '/home/u/site';
const PROJECT = {
  'index.html': '<h1>Привет</h1>',
  'package.json': '{"name":"site"}',
  'main.py': 'print(1)',
  'src/app.js': 'const a = 1;\n',
  'src/util/math.js': 'export const two = 2;\n',
  'README.md': '# Сайт\n',
};

// A project page that looks for the page's bridge from inside the preview and writes what it found.
// (Its own window is not asked: the test browser puts the fake bridge into every frame, where the
// shell injects it into top frames only.)
const PROBE_PAGE = `<!doctype html><body><pre id="report"></pre><script>
  const probe = (get) => { try { return typeof get(); } catch (e) { return 'blocked'; } };
  document.getElementById('report').textContent = JSON.stringify({
    parent: probe(() => parent.norvala),
    top: probe(() => top.norvala),
    origin: String(self.origin),
  });
</script></body>`;

const open = usePageSession([], `(${installFakeProject.toString()})(${JSON.stringify(PROJECT)});`);

const SETTINGS = { setup_done: true, ...BRANDED_SETTINGS, code_model: 'qwen3:8b' };

async function codeView(settings: Record<string, unknown> = { code_root: ROOT }, replies: FakeReplies = {}) {
  const o = await open(
    'index.html',
    frameReplies({
      get_settings: { ok: { ...SETTINGS, ...settings } },
      ollama_list: { ok: BRANDED_MODELS },
      ...replies,
    }),
  );
  await o.page.locator('.mode-switch button', { hasText: 'Код' }).click();
  return o;
}

async function workspace(settings: Record<string, unknown> = {}, replies: FakeReplies = {}) {
  const o = await codeView({ code_root: ROOT, ...settings }, replies);
  await o.page.locator('.tree-item').first().waitFor();
  return o;
}

const argsOf = async (o: OpenedPage, name: string) =>
  (await o.calls()).filter((c) => c.name === name).map((c) => c.args);

const treeNames = (o: OpenedPage) => o.page.locator('.tree-item').allInnerTexts();
const tabs = (o: OpenedPage) => o.page.locator('.code-tab').allInnerTexts();
const editorText = (o: OpenedPage) =>
  o.page.locator('.cm-content').evaluate((node) => [...node.querySelectorAll('.cm-line')].map((line) => line.textContent).join('\n'));
const modifiedTabs = (o: OpenedPage) => o.page.locator('.code-tab:has(.modified-dot)').allInnerTexts();

async function openFile(o: OpenedPage, ...names: string[]) {
  for (const name of names) await o.page.locator('.tree-item', { hasText: new RegExp(`^${name}$`) }).click();
  await o.page.locator('.code-tab.active', { hasText: names.at(-1) }).waitFor();
  await o.page.locator('.cm-content').waitFor();
}

async function typeInEditor(o: OpenedPage, text: string) {
  await o.page.locator('.cm-content').click();
  await o.page.keyboard.press('Control+End');
  await o.page.keyboard.type(text);
}

describe('hero', () => {
  it('the folder dialog saves code_root and the workspace lists the folder', async () => {
    const o = await codeView({}, { 'dialog.open': { ok: ROOT } });
    await o.page.locator('.code-hero h1', { hasText: 'Код' }).waitFor();
    expect(await o.page.locator('.code-hero p').innerText()).toBe(
      'Откройте папку проекта — Norvala будет читать, писать и запускать код вместе с вами. Любое изменение файла вы видите и подтверждаете.',
    );
    await o.page.locator('.code-hero button', { hasText: 'Открыть папку проекта' }).click();
    await o.page.locator('.tree-item').first().waitFor();
    expect(await argsOf(o, 'dialog.open')).toEqual([[{ directory: true }]]);
    const saved = (await argsOf(o, 'save_settings')) as { value: Record<string, unknown> }[];
    expect(saved.at(-1)!.value.code_root).toBe(ROOT);
    expect(await argsOf(o, 'code_list')).toEqual([{ root: ROOT, rel: '' }]);
    expect(await o.page.locator('.code-tree-head b').innerText()).toBe('site');
    expect(await o.page.locator('.code-tree-head b').getAttribute('title')).toBe(ROOT);
  });

  it('a cancelled dialog keeps the hero', async () => {
    const o = await codeView({});
    await o.page.locator('.code-hero button').click();
    await expect.poll(() => argsOf(o, 'dialog.open')).toHaveLength(1);
    expect(await argsOf(o, 'save_settings')).toEqual([]);
    expect(await o.page.locator('.code-hero').count()).toBe(1);
  });
});

describe('tree and editor', () => {
  it('lists folders first, opens a folder and a file', async () => {
    const o = await workspace();
    expect(await treeNames(o)).toEqual(['src', 'index.html', 'main.py', 'package.json', 'README.md']);
    expect(await o.page.locator('.code-editor.empty').innerText()).toBe('Выберите файл слева или попросите ИИ создать проект');
    await o.page.locator('.tree-item', { hasText: 'src' }).click();
    await o.page.locator('.tree-item', { hasText: 'app.js' }).waitFor();
    expect(await treeNames(o)).toEqual(['src', 'util', 'app.js', 'index.html', 'main.py', 'package.json', 'README.md']);
    const indents = await o.page.locator('.tree-item').evaluateAll((nodes) => nodes.map((n) => (n as HTMLElement).style.paddingLeft));
    expect(indents.slice(0, 3)).toEqual(['8px', '20px', '20px']);

    await openFile(o, 'app.js');
    expect(await argsOf(o, 'code_read')).toEqual([{ root: ROOT, rel: 'src/app.js' }]);
    expect(await editorText(o)).toBe('const a = 1;\n');
    expect(await o.page.locator('.tree-item.active').innerText()).toBe('app.js');
    await o.screenshot('code-workspace');
    // An open file is not read again.
    await openFile(o, 'app.js');
    expect(await argsOf(o, 'code_read')).toHaveLength(1);
  });

  it('an edit marks the tab, Ctrl+S writes it, and closing a modified tab discards the edit', async () => {
    const o = await workspace();
    await openFile(o, 'index.html', 'README.md');
    await typeInEditor(o, 'Текст');
    expect(await modifiedTabs(o)).toEqual(['README.md']);
    await o.page.keyboard.press('Control+s');
    await expect.poll(() => argsOf(o, 'code_write')).toEqual([{ root: ROOT, rel: 'README.md', content: '# Сайт\nТекст' }]);
    await expect.poll(() => modifiedTabs(o)).toEqual([]);

    await typeInEditor(o, '!');
    expect(await modifiedTabs(o)).toEqual(['README.md']);
    await o.page.locator('.code-tab.active .code-tab-close').click();
    expect(await tabs(o)).toEqual(['index.html']);
    expect(await o.page.locator('.code-tab.active').innerText()).toBe('index.html');
    expect(await argsOf(o, 'code_write')).toHaveLength(1);
    await openFile(o, 'README.md');
    expect(await editorText(o)).toBe('# Сайт\nТекст');

    await o.page.locator('.code-tab.active .code-tab-close').click();
    await o.page.locator('.code-tab.active .code-tab-close').click();
    expect(await tabs(o)).toEqual([]);
    await o.page.locator('.code-editor.empty').waitFor();
  });

  it('the mark follows the text, and a tab switch and Save keep every key typed', async () => {
    const o = await workspace();
    await openFile(o, 'index.html', 'README.md');
    await typeInEditor(o, 'ab');
    await expect.poll(() => modifiedTabs(o)).toEqual(['README.md']);
    await o.page.keyboard.press('Backspace');
    await expect.poll(() => modifiedTabs(o)).toEqual(['README.md']);
    await o.page.keyboard.press('Backspace');
    await expect.poll(() => modifiedTabs(o)).toEqual([]);
    await o.page.keyboard.type('cd');
    await expect.poll(() => modifiedTabs(o)).toEqual(['README.md']);

    await o.page.locator('.code-tab', { hasText: 'index.html' }).click();
    await o.page.locator('.code-tab', { hasText: 'README.md' }).click();
    await expect.poll(() => editorText(o)).toBe('# Сайт\ncd');
    await typeInEditor(o, 'e');
    await o.page.keyboard.press('Control+s');
    await expect.poll(() => argsOf(o, 'code_write')).toEqual([{ root: ROOT, rel: 'README.md', content: '# Сайт\ncde' }]);
    await expect.poll(() => modifiedTabs(o)).toEqual([]);
  });

  it('a failed read or save is an error toast, and the file stays as it was', async () => {
    const o = await workspace();
    await o.page.evaluate(() => delete window.__project['main.py']);
    await o.page.locator('.tree-item', { hasText: 'main.py' }).click();
    await o.page.locator('.toast.error', { hasText: 'Файл не найден: main.py' }).waitFor();
    expect(await tabs(o)).toEqual([]);

    await openFile(o, 'index.html');
    await o.page.evaluate(() => {
      const bridge = window.norvala;
      const invoke = bridge.invoke;
      bridge.invoke = (cmd, args) => (cmd === 'code_write' ? Promise.reject('Путь вне проекта: x') : invoke(cmd, args));
    });
    await typeInEditor(o, '!');
    await o.page.locator('.icon-btn.save').click();
    await o.page.locator('.toast.error', { hasText: 'Путь вне проекта: x' }).waitFor();
    expect(await modifiedTabs(o)).toEqual(['index.html']);
  });

  it('new file writes an empty file, reloads the tree and opens it', async () => {
    const o = await workspace();
    await o.page.locator('.code-tree-head .icon-btn[title="Новый файл"]').click();
    await o.page.locator('.modal h3', { hasText: 'Путь нового файла' }).waitFor();
    expect(await o.page.locator('.modal input').inputValue()).toBe('src/new.txt');
    await o.page.locator('.modal input').fill('notes.txt');
    await o.page.locator('.modal input').press('Enter');
    await o.page.locator('.code-tab.active', { hasText: 'notes.txt' }).waitFor();
    expect(await argsOf(o, 'code_write')).toEqual([{ root: ROOT, rel: 'notes.txt', content: '' }]);
    await expect.poll(() => treeNames(o)).toContain('notes.txt');
  });
});

describe('code-changed', () => {
  it('opens a written file, refreshes an untouched one and leaves unsaved edits alone', async () => {
    const o = await workspace();
    await expect.poll(() => o.listenerCount('code-changed')).toBe(1);
    const lists = async () => (await argsOf(o, 'code_list')).length;
    const before = await lists();

    // Not open: it opens as the current tab.
    await o.page.evaluate(() => (window.__project['src/app.js'] = 'const a = 2;\n'));
    await o.fire('code-changed', { path: 'src/app.js' });
    await o.page.locator('.code-tab.active', { hasText: 'app.js' }).waitFor();
    expect(await editorText(o)).toBe('const a = 2;\n');
    expect(await lists()).toBeGreaterThan(before);

    // Open without edits, written as "./…": the same tab takes the new text.
    await openFile(o, 'index.html');
    await o.page.evaluate(() => (window.__project['src/app.js'] = 'const a = 3;\n'));
    await o.fire('code-changed', { path: './src//app.js' });
    await expect.poll(() => editorText(o)).toBe('const a = 3;\n');
    expect(await tabs(o)).toEqual(['app.js', 'index.html']);
    expect(await o.page.locator('.code-tab.active').innerText()).toBe('app.js');

    // Open with unsaved edits: the user's text stays and is not re-read.
    await typeInEditor(o, '// мой');
    const reads = (await argsOf(o, 'code_read')).length;
    await o.page.evaluate(() => (window.__project['src/app.js'] = 'const a = 4;\n'));
    await o.fire('code-changed', { path: './src/app.js' });
    await expect.poll(lists).toBeGreaterThan(before + 2);
    expect(await argsOf(o, 'code_read')).toHaveLength(reads);
    expect(await editorText(o)).toBe('const a = 3;\n// мой');
    expect(await modifiedTabs(o)).toEqual(['app.js']);
  });

  it('a failed read after the event changes nothing', async () => {
    const o = await workspace();
    await expect.poll(() => o.listenerCount('code-changed')).toBe(1);
    await o.fire('code-changed', { path: 'gone.js' });
    await expect.poll(() => argsOf(o, 'code_read')).toEqual([{ root: ROOT, rel: 'gone.js' }]);
    expect(await tabs(o)).toEqual([]);
    expect(await o.page.locator('.toast').count()).toBe(0);
  });
});

describe('versions', () => {
  const VERSIONS = ['2025-01-02_13-45-07.123-001', '2025-01-02_13-45-07.123', 'старая'];

  it('Compare shows the diff against the editor text, its added and removed lines coloured, or "Нет отличий"', async () => {
    const diff = '--- a/src/app.js\n+++ b/src/app.js\n@@ -1 +1 @@\n-const a = 0;\n+const a = 1;\n';
    const o = await workspace(
      {},
      {
        code_history: { ok: VERSIONS },
        code_history_read: { ok: 'const a = 0;\n' },
        code_diff: [{ ok: diff }, { ok: '' }],
      },
    );
    await openFile(o, 'src', 'app.js');
    await o.page.locator('.icon-btn.versions').click();
    await o.page.locator('.code-version').first().waitFor();
    expect(await o.page.locator('.code-version span').allInnerTexts()).toEqual([
      '2025-01-02 13:45:07.123-001',
      '2025-01-02 13:45:07.123',
      'старая',
    ]);
    await o.page.locator('.code-version', { hasText: 'старая' }).locator('button', { hasText: 'Сравнить' }).click();
    await o.page.locator('.modal h3', { hasText: 'Отличия от текущего' }).waitFor();
    // Each line is its own element, added and removed lines coloured, the file header left plain.
    const lines = await o.page.locator('.modal .diff > div').evaluateAll((elements) =>
      elements.map((element) => ({ text: element.textContent, kind: element.className, colour: getComputedStyle(element).color })),
    );
    expect(lines.map((line) => [line.text, line.kind])).toEqual([
      ['--- a/src/app.js', ''],
      ['+++ b/src/app.js', ''],
      ['@@ -1 +1 @@', 'hunk'],
      ['-const a = 0;', 'del'],
      ['+const a = 1;', 'add'],
      [' ', ''],
    ]);
    expect(lines[3].colour).toBe('rgb(252, 165, 165)');
    expect(lines[4].colour).toBe('rgb(142, 240, 198)');
    expect(lines[0].colour).not.toBe(lines[3].colour);
    expect(await argsOf(o, 'code_history_read')).toEqual([{ root: ROOT, rel: 'src/app.js', version: 'старая' }]);
    expect(await argsOf(o, 'code_diff')).toEqual([{ old: 'const a = 0;\n', new: 'const a = 1;\n', name: 'src/app.js' }]);
    await o.page.locator('.modal button', { hasText: 'OK' }).click();

    await o.page.locator('.code-version').first().locator('button', { hasText: 'Сравнить' }).click();
    await o.page.locator('.modal .confirm-text', { hasText: 'Нет отличий' }).waitFor();
  });

  it('Restore asks, restores, reads the file back and closes the panel; an empty list says so', async () => {
    const o = await workspace({}, { code_history: [{ ok: VERSIONS }, { ok: [] }], code_restore: { ok: null } });
    await openFile(o, 'main.py');
    await typeInEditor(o, ' # правка');
    await o.page.locator('.icon-btn.versions').click();
    await o.page.locator('.code-version').first().locator('button', { hasText: 'Восстановить' }).click();
    await o.page.locator('.modal h3', { hasText: 'Восстановить эту версию?' }).waitFor();
    expect(await o.page.locator('.modal .confirm-text').innerText()).toBe(VERSIONS[0]);
    await o.page.evaluate(() => (window.__project['main.py'] = 'print(0)'));
    await o.page.locator('.modal button', { hasText: 'OK' }).click();
    await expect.poll(() => editorText(o)).toBe('print(0)');
    expect(await argsOf(o, 'code_restore')).toEqual([{ root: ROOT, rel: 'main.py', version: VERSIONS[0] }]);
    expect(await o.page.locator('.code-versions').count()).toBe(0);
    expect(await modifiedTabs(o)).toEqual([]);

    await o.page.locator('.icon-btn.versions').click();
    await o.page.locator('.code-versions', { hasText: 'Сохранённых версий пока нет' }).waitFor();
  });

  it('a failed version list shows nothing', async () => {
    const o = await workspace({}, { code_history: { err: 'нет доступа' } });
    await openFile(o, 'main.py');
    await o.page.locator('.icon-btn.versions').click();
    await expect.poll(() => argsOf(o, 'code_history')).toHaveLength(1);
    expect(await o.page.locator('.code-versions').count()).toBe(0);
    expect(await o.page.locator('.toast').count()).toBe(0);
  });
});

describe('terminal and buttons', () => {
  it('runs commands, shows their output and exit code, and reloads the tree', async () => {
    const o = await workspace(
      {},
      {
        code_run: [
          { ok: { stdout: 'a.txt\n', stderr: '', code: 0 } },
          { ok: { stdout: '', stderr: 'нет такой команды', code: null } },
          { err: 'Команда выполнялась дольше 5 минут' },
        ],
      },
    );
    expect(await o.page.locator('.code-terminal-out').innerText()).toBe('Терминал: команды выполняются в папке проекта');
    const input = o.page.locator('.code-terminal-input input');
    expect(await input.getAttribute('placeholder')).toBe('npm run dev, python3 main.py, git status…');
    const lists = (await argsOf(o, 'code_list')).length;
    await input.fill('ls');
    await input.press('Enter');
    await o.page.locator('.code-terminal-out', { hasText: '[код выхода 0]' }).waitFor();
    expect(await input.inputValue()).toBe('');
    await input.fill('   ');
    await input.press('Enter');
    await input.fill('foo');
    await o.page.locator('.code-terminal-input .run').click();
    await o.page.locator('.code-terminal-out', { hasText: '[код выхода ?]' }).waitFor();
    await input.fill('sleep 999');
    await input.press('Enter');
    await o.page.locator('.code-terminal-out', { hasText: 'дольше 5 минут' }).waitFor();
    expect(await o.page.locator('.code-terminal-out').innerText()).toBe(
      '> ls\na.txt\n\n[код выхода 0]\n\n> foo\n\nнет такой команды\n[код выхода ?]\n\n> sleep 999\nКоманда выполнялась дольше 5 минут',
    );
    expect(await argsOf(o, 'code_run')).toEqual([
      { root: ROOT, cmd: 'ls' },
      { root: ROOT, cmd: 'foo' },
      { root: ROOT, cmd: 'sleep 999' },
    ]);
    await expect.poll(async () => (await argsOf(o, 'code_list')).length).toBeGreaterThanOrEqual(lists + 3);

    await o.page.locator('.code-terminal-input button', { hasText: 'Очистить' }).click();
    expect(await o.page.locator('.code-terminal-out').innerText()).toBe('Терминал: команды выполняются в папке проекта');
    await o.page.locator('.icon-btn.terminal-toggle.on').click();
    expect(await o.page.locator('.code-terminal').count()).toBe(0);
  });

  it('the build guess, the git commit and the new folder run their quoted lines', async () => {
    const o = await workspace({}, { code_run: { ok: { stdout: '', stderr: '', code: 0 } } });
    const build = o.page.locator('.icon-btn.build');
    expect(await build.getAttribute('title')).toBe('Сборка / запуск: npm install && npm run build');
    await build.click();

    await o.page.locator('.icon-btn.commit').click();
    await o.page.locator('.modal h3', { hasText: 'Сообщение коммита' }).waitFor();
    await o.page.locator('.modal input').fill(`it's $(rm -rf ~) "done"`);
    await o.page.locator('.modal input').press('Enter');

    await o.page.locator('.code-tree-head .icon-btn[title="Новая папка"]').click();
    await o.page.locator('.modal h3', { hasText: 'Путь новой папки' }).waitFor();
    await o.page.locator('.modal input').fill('a/`b`');
    await o.page.locator('.modal input').press('Enter');

    await expect.poll(() => argsOf(o, 'code_run')).toEqual([
      { root: ROOT, cmd: 'npm install && npm run build' },
      { root: ROOT, cmd: `git init && git add -A && git commit -m 'it'\\''s $(rm -rf ~) "done"'` },
      { root: ROOT, cmd: "mkdir -p -- 'a/`b`'" },
    ]);
  });

  it('open another folder closes the tabs and saves the new root', async () => {
    const o = await workspace({}, { 'dialog.open': { ok: '/home/u/game' } });
    await openFile(o, 'main.py');
    await o.page.locator('.code-tree-head .icon-btn[title="Открыть другую папку"]').click();
    await o.page.locator('.code-tree-head b', { hasText: 'game' }).waitFor();
    expect(await tabs(o)).toEqual([]);
    const saved = (await argsOf(o, 'save_settings')) as { value: Record<string, unknown> }[];
    expect(saved.at(-1)!.value.code_root).toBe('/home/u/game');
    expect((await argsOf(o, 'code_list')).at(-1)).toEqual({ root: '/home/u/game', rel: '' });
  });
});

describe('site preview', () => {
  it('opens index.html in a sandboxed frame that reaches neither the page nor the bridge', async () => {
    const o = await workspace();
    // The local-file scheme stands here as a path of the page server, answered by the project.
    await o.page.route('**/project-files/**', (route) =>
      route.fulfill({ contentType: 'text/html; charset=utf-8', body: PROBE_PAGE }),
    );
    await o.page.evaluate(() => {
      window.norvala.fileUrl = (path) => `${location.origin}/project-files${path}`;
    });
    const origin = await o.page.evaluate(() => location.origin);

    await o.page.locator('.icon-btn.preview').click();
    const frame = o.page.locator('iframe.code-preview-frame');
    await frame.waitFor({ state: 'attached' });
    expect(await frame.getAttribute('sandbox')).toBe('allow-scripts allow-forms allow-modals');
    expect(await frame.getAttribute('src')).toBe(`${origin}/project-files/home/u/site/index.html?t=${START_TIME}`);
    const report = o.page.frameLocator('iframe.code-preview-frame').locator('#report');
    await report.waitFor();
    await o.screenshot('code-preview');
    expect(JSON.parse(await report.innerText())).toEqual({
      parent: 'blocked',
      top: 'blocked',
      origin: 'null',
    });

    await o.page.clock.runFor(1500);
    await o.page.locator('.code-preview button', { hasText: 'Обновить' }).click();
    expect(await frame.getAttribute('src')).toBe(`${origin}/project-files/home/u/site/index.html?t=${START_TIME + 1500}`);
    await o.page.locator('.code-preview button', { hasText: 'Закрыть' }).click();
    expect(await o.page.locator('.code-preview').count()).toBe(0);
  });

  it('is offered only with index.html at the top, like the build button with a rule', async () => {
    const o = await open(
      'index.html',
      frameReplies({ get_settings: { ok: { ...SETTINGS, code_root: ROOT } }, ollama_list: { ok: BRANDED_MODELS } }),
    );
    await o.page.evaluate(() => (window.__project = { 'notes.txt': 'x' }));
    await o.page.locator('.mode-switch button', { hasText: 'Код' }).click();
    await o.page.locator('.tree-item').first().waitFor();
    expect(await o.page.locator('.icon-btn.preview').count()).toBe(0);
    expect(await o.page.locator('.icon-btn.build').count()).toBe(0);
  });
});

const NOTE =
  '. Используй инструменты code_*: сначала изучи структуру (code_tree) и нужные файлы, затем вноси изменения через code_write_file (полный текст файла), проверяй сборкой или запуском через code_run.]';

const row = (id: number, role: string, content: string, meta: Record<string, unknown> | null = null) => ({
  id,
  role,
  content,
  thinking: '',
  images: [],
  meta,
  created_at: START_TIME,
});

const ASKED = row(1, 'user', `Сделай сайт\n\n[Проект: ${ROOT}${NOTE}`);
const ANSWERED = row(2, 'assistant', 'Готово: **сайт** создан.', {
  model: 'qwen3:8b',
  tools: [
    { name: 'code_tree', args: {}, result: '', ok: true },
    { name: 'code_write_file', args: { path: 'src/app.js', content: '' }, result: '', ok: true },
    { name: 'code_write_file', args: { path: 'bad.js', content: '' }, result: '', ok: false },
    { name: 'code_write_file', args: { path: 'gone.js', content: '' }, result: '', ok: true },
    { name: 'code_run', args: { command: 'npm test' }, result: '', ok: true },
  ],
});

const composer = (o: OpenedPage) => o.page.locator('.code-agent-composer textarea');

describe('project agent', () => {
  it('the first task creates the folder\'s conversation, records it and sends the task with the project note', async () => {
    const o = await workspace(
      { code_review: false },
      { create_chat: { ok: 77 }, chat_send: { ok: null }, get_messages: { ok: [ASKED, ANSWERED] } },
    );
    await o.page.locator('.agent-starters .sub', { hasText: 'Что сделать в проекте?' }).waitFor();
    expect(await o.page.locator('.agent-starters .starter').allInnerTexts()).toEqual([
      'Сайт',
      'Игра',
      'Minecraft-мод',
      'Python-приложение',
      'Найти ошибки',
    ]);
    expect(await chosenValue(o.page.locator('.code-model'))).toBe('qwen3:8b');
    expect(await o.page.locator('.code-agent .icon-btn.send').isDisabled()).toBe(true);
    expect(await o.page.locator('.new-conversation').count()).toBe(0);

    await openFile(o, 'main.py');
    await composer(o).fill('  Сделай сайт ');
    await composer(o).press('Enter');
    await expect.poll(() => argsOf(o, 'chat_send')).toHaveLength(1);
    expect(await argsOf(o, 'create_chat')).toEqual([{ title: 'Код: site', projectId: null, agentId: null }]);
    const saved = (await argsOf(o, 'save_settings')) as { value: Record<string, unknown> }[];
    expect(saved.at(-1)!.value.code_chats).toEqual({ [ROOT]: 77 });
    expect((await argsOf(o, 'chat_send'))[0]).toEqual({
      chatId: 77,
      content: `Сделай сайт\n\n[Проект: ${ROOT}; открыт файл: main.py${NOTE}`,
      images: [],
      opts: {
        model: 'qwen3:8b',
        think: true,
        tools: false,
        use_kb: false,
        language: 'ru',
        num_ctx: 16384,
        max_rounds: 20,
        code_root: ROOT,
        identity:
          'Ты — Norvala Script, ИИ-программист в режиме «Код». Работаешь с реальным проектом пользователя через инструменты. Пиши полный рабочий код, следуй стилю проекта, объясняй изменения кратко.',
      },
    });
    expect(await composer(o).inputValue()).toBe('');

    // The stored conversation: the note never shows, tool lines name their file or command.
    await o.fire('chat-done', { chat_id: 77, meta: {}, error: null });
    await o.page.locator('.agent-msg.assistant:not(.live)').waitFor();
    expect(await o.page.locator('.agent-msg.user').allInnerTexts()).toEqual(['Сделай сайт']);
    expect(await o.page.locator('.agent-msg.assistant .tool-line').allInnerTexts()).toEqual([
      '✓ tree',
      '✓ write_file src/app.js',
      '✕ write_file bad.js',
      '✓ write_file gone.js',
      '✓ run npm test',
    ]);
    expect(await o.page.locator('.agent-msg.assistant strong').innerText()).toBe('сайт');
    expect(await argsOf(o, 'ai_complete')).toEqual([]);
    await o.page.locator('.new-conversation').waitFor();
    await o.screenshot('code-agent');
  });

  it('reopening the folder shows its conversation; a new conversation forgets it', async () => {
    const o = await workspace({ code_chats: { [ROOT]: 77, '/other': 5 } }, { get_messages: { ok: [ASKED, ANSWERED] } });
    await o.page.locator('.agent-msg.user', { hasText: 'Сделай сайт' }).waitFor();
    expect(await argsOf(o, 'get_messages')).toEqual([{ chatId: 77 }]);
    await o.page.locator('.new-conversation').click();
    await o.page.locator('.agent-starters').waitFor();
    const saved = (await argsOf(o, 'save_settings')) as { value: Record<string, unknown> }[];
    expect(saved.at(-1)!.value.code_chats).toEqual({ '/other': 5 });
  });

  it('a live answer shows its tool lines; a review with problems is stored and offers the fix', async () => {
    const review = row(3, 'assistant', '**Код-ревью:**\n\n1. src/app.js:1 — нет проверки', { model: 'review', review: true });
    const o = await workspace(
      { code_chats: { [ROOT]: 77 } },
      {
        get_messages: [{ ok: [] }, { ok: [ASKED, ANSWERED] }, { ok: [ASKED, ANSWERED] }, { ok: [ASKED, ANSWERED, review] }],
        chat_send: { ok: null, delay: 1000 },
        ai_complete: { ok: '<think>\nсмотрю\n</think>\n1. src/app.js:1 — нет проверки', delay: 1000 },
        chat_add_message: { ok: 3 },
      },
    );
    await o.page.locator('.agent-starters').waitFor();
    await o.page.locator('.agent-starters .starter', { hasText: 'Сайт' }).click();
    await o.page.locator('.code-agent .icon-btn.stop').waitFor();
    await o.fire('chat-tool', { chat_id: 77, name: 'code_write_file', args: { path: 'src/app.js' }, status: 'running' });
    await o.page.locator('.agent-msg.live .tool-line', { hasText: '… write_file src/app.js' }).waitFor();
    await o.fire('chat-tool', { chat_id: 77, name: 'code_write_file', args: { path: 'src/app.js' }, status: 'done', result: 'ok' });
    await o.fire('chat-token', { chat_id: 77, content: 'Пишу **файлы**', thinking: '' });
    await o.page.locator('.agent-msg.live .tool-line', { hasText: '✓ write_file src/app.js' }).waitFor();
    await o.page.locator('.agent-msg.live strong', { hasText: 'файлы' }).waitFor();
    expect((await argsOf(o, 'chat_send'))[0]).toMatchObject({
      content: `Создай в этой папке современный адаптивный сайт-визитку: index.html, style.css, script.js. Тёмная тема, плавные анимации.\n\n[Проект: ${ROOT}${NOTE}`,
    });

    await o.fire('chat-done', { chat_id: 77, meta: {}, error: null });
    await o.page.clock.runFor(1000);
    await o.page.locator('.agent-reviewing', { hasText: 'Вторая модель проверяет изменения…' }).waitFor();
    const started = await o.page.evaluate(() => Date.now());
    await o.page.clock.runFor(1000);
    await expect.poll(() => argsOf(o, 'chat_add_message')).toHaveLength(1);
    expect(await argsOf(o, 'code_read')).toEqual([
      { root: ROOT, rel: 'src/app.js' },
      { root: ROOT, rel: 'gone.js' },
    ]);
    const [asked] = (await argsOf(o, 'ai_complete')) as Record<string, unknown>[];
    expect(asked).toEqual({
      reqId: `rev${started}`,
      model: 'norvala-core:1.0',
      system:
        'Ты строгий код-ревьюер Norvala. Проверь изменённые файлы: ошибки, баги, недописанный код, проблемы безопасности, несоответствие задаче. Если всё хорошо — ответь ровно: OK. Иначе дай короткий список конкретных проблем с указанием файла и строки и как исправить.',
      prompt: 'Задача: Сделай сайт\n\nИзменённые файлы:\n### src/app.js\n```\nconst a = 1;\n\n```\n\n### gone.js\n```\n\n```',
    });
    expect(await argsOf(o, 'chat_add_message')).toEqual([
      {
        chatId: 77,
        role: 'assistant',
        content: '**Код-ревью:**\n\n1. src/app.js:1 — нет проверки',
        images: [],
        meta: { model: 'review', review: true },
      },
    ]);
    const fix = o.page.locator('.fix-findings', { hasText: 'Исправить найденное' });
    await fix.waitFor();
    expect(await o.page.locator('.agent-reviewing').count()).toBe(0);
    await fix.click();
    await expect.poll(() => argsOf(o, 'chat_send')).toHaveLength(2);
    expect(((await argsOf(o, 'chat_send'))[1] as { content: string }).content).toBe(
      `Исправь проблемы, найденные код-ревью выше.\n\n[Проект: ${ROOT}${NOTE}`,
    );
  });

  it('an OK review stores the no-problems message without the fix button', async () => {
    const review = row(3, 'assistant', '**Код-ревью:** проблем не найдено.', { model: 'review', review: false });
    const o = await workspace(
      { code_chats: { [ROOT]: 77 } },
      {
        get_messages: [{ ok: [ASKED, ANSWERED] }, { ok: [ASKED, ANSWERED] }, { ok: [ASKED, ANSWERED] }, { ok: [ASKED, ANSWERED, review] }],
        chat_send: { ok: null },
        ai_complete: { ok: 'OK.' },
        chat_add_message: { ok: 3 },
      },
    );
    await o.page.locator('.agent-msg.user').first().waitFor();
    await composer(o).fill('Проверь');
    await o.page.locator('.code-agent .icon-btn.send').click();
    await expect.poll(() => argsOf(o, 'chat_add_message')).toEqual([
      { chatId: 77, role: 'assistant', content: '**Код-ревью:** проблем не найдено.', images: [], meta: { model: 'review', review: false } },
    ]);
    await o.fire('chat-done', { chat_id: 77, meta: {}, error: null });
    await o.page.locator('.agent-msg', { hasText: 'проблем не найдено' }).waitFor();
    expect(await o.page.locator('.fix-findings').count()).toBe(0);
  });

  it('a rejected send or review is an error toast and the panel is free again', async () => {
    const o = await workspace(
      { code_chats: { [ROOT]: 77 } },
      {
        get_messages: { ok: [ASKED, ANSWERED] },
        chat_send: [{ err: 'Модель не выбрана.' }, { ok: null }],
        ai_complete: { err: 'Сервер моделей не отвечает' },
      },
    );
    await o.page.locator('.agent-msg.user').first().waitFor();
    await composer(o).fill('Ещё');
    await composer(o).press('Enter');
    await o.page.locator('.toast.error', { hasText: 'Модель не выбрана.' }).waitFor();
    await o.page.locator('.code-agent .icon-btn.send').waitFor();
    expect(await argsOf(o, 'ai_complete')).toEqual([]);

    await composer(o).fill('Ещё раз');
    await composer(o).press('Enter');
    await o.page.locator('.toast.error', { hasText: 'Сервер моделей не отвечает' }).waitFor();
    await o.fire('chat-done', { chat_id: 77, meta: {}, error: null });
    await o.page.locator('.code-agent .icon-btn.send').waitFor();
    expect(await argsOf(o, 'chat_add_message')).toEqual([]);
  });
});
