import { describe, expect, it } from 'vitest';
import type { MessageRow } from '../../api/types';
import { defaultSettings } from '../../stores/settings';
import {
  codeModelFor,
  isOkVerdict,
  pickableModels,
  projectChatOpts,
  projectContent,
  reviewBlocks,
  reviewFiles,
  reviewMessage,
  reviewModelFor,
  reviewPrompt,
  reviewTask,
  reviewText,
  toolLine,
  userText,
} from './agentLogic';

const settings = (patch: Record<string, unknown> = {}) => ({ ...defaultSettings(), ...patch });

describe('codeModelFor', () => {
  it.each([
    ['a chosen installed model', { code_model: 'llama3:8b' }, ['qwen2.5-coder:7b', 'llama3:8b'], 'llama3:8b'],
    ['a chosen cloud model, installed or not', { code_model: 'cloud:gpt-4o' }, [], 'cloud:gpt-4o'],
    ['a chosen model that is gone', { code_model: 'gone:1b' }, ['qwen3:8b'], 'qwen3:8b'],
    ['the script family first', {}, ['qwen3:8b', 'qwen2.5-coder:7b'], 'qwen2.5-coder:7b'],
    ['the branded script model', {}, ['qwen2.5-coder:7b', 'norvala-script:1.0'], 'norvala-script:1.0'],
    ['the family variant preferred', { variants: { script: 'qwen2.5-coder:14b' } }, ['qwen2.5-coder:7b', 'qwen2.5-coder:14b'], 'qwen2.5-coder:14b'],
    ['the cloud map while the cloud is on', { cloud_enabled: true, cloud_map: { script: 'coder-x' } }, ['qwen3:8b'], 'cloud:coder-x'],
    ['a cloud map entry of a later family beats installed ones of it', { cloud_enabled: true, cloud_map: { logic: 'r1' } }, ['qwen3:8b'], 'cloud:r1'],
    ['no cloud while it is off', { cloud_enabled: false, cloud_map: { script: 'coder-x' } }, ['qwen3:8b'], 'qwen3:8b'],
    ['the first installed model when no family fits', {}, ['llama3:8b', 'phi4:14b'], 'llama3:8b'],
    ['none without models', {}, [], null],
  ])('%s', (_case, patch, installed, model) => {
    expect(codeModelFor(settings(patch), installed)).toBe(model);
  });
});

describe('reviewModelFor', () => {
  it.each([
    ['logic reviews the coder', {}, ['qwen2.5-coder:7b', 'deepseek-r1:8b', 'qwen3:8b'], 'qwen2.5-coder:7b', 'deepseek-r1:8b'],
    ['core when logic is missing', {}, ['qwen2.5-coder:7b', 'qwen3:8b'], 'qwen2.5-coder:7b', 'qwen3:8b'],
    ['a single model reviews itself', {}, ['qwen2.5-coder:7b'], 'qwen2.5-coder:7b', 'qwen2.5-coder:7b'],
    ['a cloud reviewer', { cloud_enabled: true, cloud_map: { logic: 'r1', script: 'coder' } }, [], 'cloud:coder', 'cloud:r1'],
    ['a cloud coder reviews itself', { cloud_enabled: true, cloud_map: { script: 'coder' } }, [], 'cloud:coder', 'cloud:coder'],
    ['the same model under another family is skipped', {}, ['qwen3:8b', 'qwen3:30b'], 'qwen3:30b', 'qwen3:8b'],
    ['none without a code model', {}, [], null, null],
  ])('%s', (_case, patch, installed, codeModel, reviewer) => {
    expect(reviewModelFor(settings(patch), installed, codeModel)).toBe(reviewer);
  });
});

describe('the model list', () => {
  it('leaves out embedding models and puts a chosen cloud model first', () => {
    const installed = ['qwen3:8b', 'nomic-embed-text', 'bge-m3:latest', 'qwen2.5-coder:7b'];
    expect(pickableModels('qwen3:8b', installed)).toEqual(['qwen3:8b', 'qwen2.5-coder:7b']);
    expect(pickableModels('cloud:gpt-4o', installed)).toEqual(['cloud:gpt-4o', 'qwen3:8b', 'qwen2.5-coder:7b']);
  });
});

describe('the task sent', () => {
  const note =
    '. Используй инструменты code_*: сначала изучи структуру (code_tree) и нужные файлы, затем вноси изменения через code_write_file (полный текст файла), проверяй сборкой или запуском через code_run.]';

  it.each([
    ['', `Сделай сайт\n\n[Проект: /home/u/site${note}`],
    ['src/app.js', `Сделай сайт\n\n[Проект: /home/u/site; открыт файл: src/app.js${note}`],
  ])('with the current file %j', (current, content) => {
    expect(projectContent('Сделай сайт', '/home/u/site', current)).toBe(content);
    expect(userText(content)).toBe('Сделай сайт');
  });

  it('the bubble is cut at the first project note only', () => {
    expect(userText('a\n\n[Проект: x] b\n\n[Проект: y]')).toBe('a');
    expect(userText('just text [Проект: x]')).toBe('just text [Проект: x]');
    expect(userText('')).toBe('');
  });

  it('the engine works on the folder with a larger context', () => {
    expect(projectChatOpts({ language: 'uk', num_ctx: 8192 }, 'qwen2.5-coder:7b', '/p')).toEqual({
      model: 'qwen2.5-coder:7b',
      think: true,
      tools: false,
      use_kb: false,
      language: 'uk',
      num_ctx: 16384,
      max_rounds: 20,
      code_root: '/p',
      identity:
        'Ты — Norvala Script, ИИ-программист в режиме «Код». Работаешь с реальным проектом пользователя через инструменты. Пиши полный рабочий код, следуй стилю проекта, объясняй изменения кратко.',
    });
    expect(projectChatOpts({ language: 'ru', num_ctx: 32768 }, 'm', '/p').num_ctx).toBe(32768);
  });
});

describe('tool lines', () => {
  it.each([
    ['code_write_file', { path: 'a.js', content: 'x' }, 'write_file a.js'],
    ['code_run', { command: 'npm test' }, 'run npm test'],
    ['code_tree', {}, 'tree '],
    ['read_file', { path: '/etc/hosts' }, 'read_file /etc/hosts'],
    ['my_code_tool', { path: 'p' }, 'my_tool p'],
    ['code_run', null, 'run '],
    ['code_write_file', { path: '', command: 'c' }, 'write_file c'],
  ])('%s %j', (name, args, text) => {
    const line = toolLine(name, args, '✓');
    expect(`${line.name} ${line.target}`).toBe(text);
  });
});

const message = (role: string, content: string, tools?: { name: string; args: unknown; ok: boolean }[]): MessageRow => ({
  id: 1,
  role,
  content,
  thinking: '',
  images: [],
  meta: tools ? { tools: tools.map((tool) => ({ ...tool, result: '' })) } : null,
  created_at: 0,
});
const write = (path: unknown, ok = true) => ({ name: 'code_write_file', args: { path, content: '' }, ok });

describe('the review files', () => {
  it('are the distinct successful writes of the newest answer with tools, six at most', () => {
    const messages = [
      message('assistant', 'old', [write('old.js')]),
      message('user', 'task'),
      message('assistant', 'new', [
        write('a.js'),
        write('b.js', false),
        { name: 'code_run', args: { command: 'x', path: 'c.js' }, ok: true },
        write('a.js'),
        write(''),
        write(7),
        write('d.js'),
        write('e.js'),
        write('f.js'),
        write('g.js'),
        write('h.js'),
        write('i.js'),
      ]),
      message('assistant', '**Код-ревью:** проблем не найдено.'),
    ];
    expect(reviewFiles(messages)).toEqual(['a.js', 'd.js', 'e.js', 'f.js', 'g.js', 'h.js']);
  });

  it('are none when the newest answer with tools wrote nothing', () => {
    expect(reviewFiles([message('assistant', 'x', [{ name: 'code_run', args: { command: 'ls' }, ok: true }])])).toEqual([]);
    expect(reviewFiles([message('assistant', 'x', [write('a.js', false)])])).toEqual([]);
    expect(reviewFiles([message('user', 'x')])).toEqual([]);
  });

  it('are read into blocks cut at 12000 characters, an unreadable one as empty', () => {
    const long = 'x'.repeat(12005);
    expect(
      reviewBlocks([
        { path: 'a.js', text: 'let a = 1;' },
        { path: 'gone.js', text: '' },
        { path: 'big.txt', text: long },
      ]),
    ).toBe(`### a.js\n\`\`\`\nlet a = 1;\n\`\`\`\n\n### gone.js\n\`\`\`\n\n\`\`\`\n\n### big.txt\n\`\`\`\n${'x'.repeat(12000)}\n\`\`\``);
  });

  it('never cut a character in two', () => {
    const text = 'x'.repeat(11999) + '😀' + 'y';
    expect(reviewBlocks([{ path: 'e', text }])).toBe(`### e\n\`\`\`\n${'x'.repeat(11999)}\n\`\`\``);
  });

  it('go with the task of the newest user message', () => {
    const messages = [message('user', 'first\n\n[Проект: /p]'), message('assistant', 'a'), message('user', 'second\n\n[Проект: /p]')];
    expect(reviewTask(messages)).toBe('second');
    expect(reviewTask([])).toBe('');
    expect(reviewPrompt('second', 'BLOCKS')).toBe('Задача: second\n\nИзменённые файлы:\nBLOCKS');
  });
});

describe('the verdict', () => {
  it.each([
    ['OK', true],
    ['OK.', true],
    ['ok', true],
    ['Ok, всё хорошо', true],
    ['OK\nничего', true],
    ['okay', false],
    ['OKей', false],
    ['OK_1', false],
    ['OK2', false],
    [' OK', false],
    ['Не OK', false],
    ['', false],
  ])('%j is OK: %s', (text, ok) => {
    expect(isOkVerdict(text)).toBe(ok);
  });

  it('reads the answer without its reasoning', () => {
    expect(reviewText('<think>\nплохо?\n</think>\n\n  OK.  ')).toBe('OK.');
    expect(reviewText('<think>a</think>OK<think>b\nc</think>')).toBe('OK');
    expect(reviewText('<think>не закрыто OK')).toBe('<think>не закрыто OK');
  });

  it.each([
    ['<think>всё</think> OK.', '**Код-ревью:** проблем не найдено.', { model: 'review', review: false }],
    ['okay, but 1. a.js:3 off by one', '**Код-ревью:**\n\nokay, but 1. a.js:3 off by one', { model: 'review', review: true }],
    ['1. a.js:3 — нет проверки', '**Код-ревью:**\n\n1. a.js:3 — нет проверки', { model: 'review', review: true }],
  ])('%j is stored as its message', (answer, content, meta) => {
    expect(reviewMessage(answer)).toEqual({ content, meta });
  });
});
