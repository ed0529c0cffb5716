// The project agent's decisions: which models write and review, what the engine is sent, which
// files a review reads and how its answer is judged.
import type { ChatOpts, MessageMeta, MessageRow } from '../../api/types';
import { WORD_END } from '../../i18n/words';
import { familyById, installedTagFor, modelName, type InstalledModel } from '../../models/catalog';
import type { Settings } from '../../stores/settings';

const CODE_FAMILIES = ['script', 'cluster', 'logic', 'core', 'pulse'];
const REVIEW_FAMILIES = ['logic', 'cluster', 'core', 'script'];
const CLOUD_PREFIX = 'cloud:';

const PROJECT_NOTE_START = '\n\n[Проект:';

export const ProjectStarters: readonly { title: string; task: string }[] = [
  {
    title: 'Сайт',
    task: 'Создай в этой папке современный адаптивный сайт-визитку: index.html, style.css, script.js. Тёмная тема, плавные анимации.',
  },
  {
    title: 'Игра',
    task: 'Создай браузерную игру на HTML5 Canvas (index.html + game.js): платформер с прыжками, монетками, счётом и рестартом.',
  },
  {
    title: 'Minecraft-мод',
    task: 'Создай в этой папке заготовку мода Minecraft на Fabric для версии 1.21.1: build.gradle, gradle.properties, settings.gradle, fabric.mod.json, главный класс мода и один новый предмет с текстурой-заглушкой и переводами ru_ru/en_us. Объясни, как собрать.',
  },
  {
    title: 'Python-приложение',
    task: 'Создай Python-приложение с main.py и requirements.txt: консольный менеджер задач с сохранением в JSON. Запусти и проверь, что работает.',
  },
  {
    title: 'Найти ошибки',
    task: 'Изучи проект, найди ошибки и слабые места, исправь важные и запусти сборку или тесты, если они есть.',
  },
];

export const FIX_TASK = 'Исправь проблемы, найденные код-ревью выше.';

const IDENTITY =
  'Ты — Norvala Script, ИИ-программист в режиме «Код». Работаешь с реальным проектом пользователя через инструменты. Пиши полный рабочий код, следуй стилю проекта, объясняй изменения кратко.';

export const REVIEW_SYSTEM =
  'Ты строгий код-ревьюер Norvala. Проверь изменённые файлы: ошибки, баги, недописанный код, проблемы безопасности, несоответствие задаче. Если всё хорошо — ответь ровно: OK. Иначе дай короткий список конкретных проблем с указанием файла и строки и как исправить.';

type ModelSettings = Pick<Settings, 'code_model' | 'cloud_enabled' | 'cloud_map' | 'variants'>;

function familyCandidate(id: string, settings: ModelSettings, installed: readonly InstalledModel[]): string | null {
  const cloud = settings.cloud_enabled ? settings.cloud_map?.[id] : undefined;
  if (cloud) return CLOUD_PREFIX + cloud;
  const family = familyById(id);
  return family ? installedTagFor(family, installed, settings.variants?.[id]) : null;
}

/** The model that works on the project, or null when none can. */
export function codeModelFor(settings: ModelSettings, installed: readonly InstalledModel[]): string | null {
  const chosen = settings.code_model;
  if (chosen && (chosen.startsWith(CLOUD_PREFIX) || installed.some((model) => modelName(model) === chosen))) {
    return chosen;
  }
  for (const id of CODE_FAMILIES) {
    const candidate = familyCandidate(id, settings, installed);
    if (candidate) return candidate;
  }
  return installed.length > 0 ? modelName(installed[0]) : null;
}

/** The model that reviews the code model's work: another one where possible, else itself. */
export function reviewModelFor(
  settings: ModelSettings,
  installed: readonly InstalledModel[],
  codeModel: string | null,
): string | null {
  for (const id of REVIEW_FAMILIES) {
    const candidate = familyCandidate(id, settings, installed);
    if (candidate && candidate !== codeModel) return candidate;
  }
  return codeModel;
}

/** The models the panel offers: a chosen cloud model, then every installed chat model. */
export function pickableModels(codeModel: string | null, installed: readonly InstalledModel[]): string[] {
  const names = installed.map(modelName).filter((name) => !/embed|bge-m3/.test(name));
  return codeModel?.startsWith(CLOUD_PREFIX) ? [codeModel, ...names] : names;
}

/** The task as the engine gets it: the user's text and where it is working. */
export function projectContent(text: string, root: string, currentPath: string): string {
  const open = currentPath ? `; открыт файл: ${currentPath}` : '';
  return (
    `${text}${PROJECT_NOTE_START} ${root}${open}. Используй инструменты code_*: сначала изучи структуру (code_tree) и ` +
    'нужные файлы, затем вноси изменения через code_write_file (полный текст файла), проверяй сборкой или запуском через code_run.]'
  );
}

/** What the user wrote, without the project note the engine got with it. */
export function userText(content: string): string {
  const note = content.indexOf(PROJECT_NOTE_START);
  return note < 0 ? content : content.slice(0, note);
}

export function projectChatOpts(
  settings: Pick<Settings, 'language' | 'num_ctx'>,
  model: string,
  root: string,
): ChatOpts {
  return {
    model,
    think: true,
    tools: false,
    use_kb: false,
    language: settings.language,
    num_ctx: Math.max(16384, Number(settings.num_ctx) || 0),
    max_rounds: 20,
    code_root: root,
    identity: IDENTITY,
  };
}

export interface ToolLine {
  mark: string;
  name: string;
  target: string;
}

/** One tool call as the panel lists it: its mark, short name and the file or command. */
export function toolLine(name: string, args: unknown, mark: string): ToolLine {
  const record = (args && typeof args === 'object' ? args : {}) as Record<string, unknown>;
  const target = typeof record.path === 'string' && record.path ? record.path : record.command;
  return { mark, name: name.replace('code_', ''), target: typeof target === 'string' ? target : '' };
}

type MetaTool = NonNullable<MessageMeta['tools']>[number];

function toolsOf(message: MessageRow): MetaTool[] {
  const tools = message.meta?.tools;
  return Array.isArray(tools) ? tools : [];
}

const REVIEW_FILES = 6;
const REVIEW_CHARS = 12000;

/** The files the newest answer with tool calls wrote, each once, at most six. */
export function reviewFiles(messages: readonly MessageRow[]): string[] {
  const answer = [...messages].reverse().find((message) => message.role === 'assistant' && toolsOf(message).length > 0);
  if (!answer) return [];
  const files: string[] = [];
  for (const tool of toolsOf(answer)) {
    const path = (tool.args as { path?: unknown } | null)?.path;
    if (tool.name === 'code_write_file' && tool.ok && typeof path === 'string' && path && !files.includes(path)) {
      files.push(path);
    }
  }
  return files.slice(0, REVIEW_FILES);
}

// A cut never ends on the first half of a surrogate pair: the back end refuses such a text.
function cutForReview(text: string): string {
  if (text.length <= REVIEW_CHARS) return text;
  const code = text.charCodeAt(REVIEW_CHARS - 1);
  return text.slice(0, code >= 0xd800 && code <= 0xdbff ? REVIEW_CHARS - 1 : REVIEW_CHARS);
}

export function reviewBlocks(files: readonly { path: string; text: string }[]): string {
  return files.map((file) => `### ${file.path}\n\`\`\`\n${cutForReview(file.text)}\n\`\`\``).join('\n\n');
}

/** The task the newest user message gave, without its project note. */
export function reviewTask(messages: readonly MessageRow[]): string {
  const asked = [...messages].reverse().find((message) => message.role === 'user');
  return asked ? userText(asked.content) : '';
}

export function reviewPrompt(task: string, blocks: string): string {
  return `Задача: ${task}\n\nИзменённые файлы:\n${blocks}`;
}

const OK_VERDICT = new RegExp(`^ok${WORD_END}`, 'iu');

/** The reviewer's answer without its reasoning sections. */
export function reviewText(answer: string): string {
  return answer.replace(/<think>[\s\S]*?<\/think>/g, '').trim();
}

export function isOkVerdict(text: string): boolean {
  return OK_VERDICT.test(text);
}

/** The stored review message for a reviewer's answer. */
export function reviewMessage(answer: string): { content: string; meta: MessageMeta } {
  const text = reviewText(answer);
  if (isOkVerdict(text)) return { content: '**Код-ревью:** проблем не найдено.', meta: { model: 'review', review: false } };
  return { content: `**Код-ревью:**\n\n${text}`, meta: { model: 'review', review: true } };
}
