// The plan of a run: a small model splits the request into module steps, and where it cannot,
// a fixed plan follows from the task class and the words of the request. A plan is data: its
// fields are checked, never run.
import { aiJson } from '../api/ollama';
import type { TaskClass } from '../models/router';

export const PlanModules = [
  'pixel',
  'script',
  'logic',
  'render',
  'mesh',
  'motion',
  'audio',
  'cache',
  'kernel',
  'answer',
] as const;

export type PlanModule = (typeof PlanModules)[number];

export interface PlanStep {
  module: PlanModule;
  /** The module's instruction; without one the module takes the request or its own default. */
  task?: string;
}

export interface Plan {
  intent: unknown;
  steps: PlanStep[];
  [key: string]: unknown;
}

const GuideLines: readonly [PlanModule, string][] = [
  ['pixel', 'анализ изображений, скриншотов, видео-кадров'],
  ['script', 'написание и исправление программ, сайтов, игр, модов'],
  ['logic', 'математика, логика, пошаговый анализ'],
  ['render', 'генерация картинок (фото, арт, иконки, текстуры)'],
  ['mesh', 'создание 3D-модели'],
  ['motion', 'создание анимации'],
  ['audio', 'создание звукового эффекта или музыки'],
  ['cache', 'поиск по базе знаний пользователя'],
  ['kernel', 'действия на компьютере (запуск программ, файлы, настройки)'],
  ['answer', 'итоговый ответ пользователю'],
];

export const ModuleGuide = GuideLines.map(([module, text]) => `${module} — ${text}`).join('\n');

export function plannerSystemPrompt(maxSteps: number): string {
  return (
    'Ты планировщик Norvala. Разбей запрос на шаги для модулей:\n' +
    ModuleGuide +
    '\n' +
    `Ответ JSON: {"intent":"кратко намерение","steps":[{"module":"...","task":"что сделать"}]}. Не больше ${maxSteps} шагов, последний шаг всегда "answer". Если задача простая — только [{"module":"answer"}]. Используй модуль только если он реально нужен.`
  );
}

export function plannerUserPrompt(text: string, images: boolean): string {
  return `Запрос пользователя: ${text}\nПрикреплены изображения: ${images ? 'да' : 'нет'}`;
}

function isPlanModule(value: unknown): value is PlanModule {
  return typeof value === 'string' && (PlanModules as readonly string[]).includes(value);
}

function planStep(entry: unknown): PlanStep | null {
  if (entry === null || typeof entry !== 'object' || Array.isArray(entry)) return null;
  const { module, task } = entry as { module?: unknown; task?: unknown };
  if (!isPlanModule(module)) return null;
  return typeof task === 'string' ? { module, task } : { module };
}

/** The model's steps checked and completed: unknown modules dropped, at most `maxSteps` kept,
 * the answer last and, with images, a description of them first. */
export function cleanPlanSteps(steps: readonly unknown[], text: string, images: boolean, maxSteps: number): PlanStep[] {
  const cleaned = steps.flatMap((entry) => planStep(entry) ?? []).slice(0, maxSteps);
  if (cleaned.length === 0 || cleaned[cleaned.length - 1].module !== 'answer') {
    cleaned.push({ module: 'answer', task: text });
  }
  if (images && !cleaned.some((step) => step.module === 'pixel')) {
    cleaned.unshift({ module: 'pixel', task: 'Подробно опиши изображение' });
  }
  return cleaned;
}

/** The planner model's plan, or null when it gave none. */
export async function planSteps(text: string, images: boolean, tag: string, maxSteps: number): Promise<Plan | null> {
  let reply: unknown;
  try {
    reply = await aiJson(tag, plannerSystemPrompt(maxSteps), plannerUserPrompt(text, images));
  } catch {
    return null;
  }
  if (reply === null || typeof reply !== 'object' || Array.isArray(reply)) return null;
  const steps = (reply as { steps?: unknown }).steps;
  if (!Array.isArray(steps)) return null;
  const plan = reply as Record<string, unknown>;
  return { ...plan, intent: plan.intent, steps: cleanPlanSteps(steps, text, images, maxSteps) };
}

const MAKE = /(созда|сгенер|сделай|зроби|create|make|generate)/;
const MAKE_OR_WRITE = /(созда|сгенер|сделай|напиши|зроби|create|make|generate)/;

/** The plan that needs no planner model. */
export function fallbackPlan(taskClass: TaskClass, text: string, images: boolean): Plan {
  const lower = text.toLowerCase();
  const steps: PlanStep[] = [];
  if (images) steps.push({ module: 'pixel', task: 'Подробно опиши изображение: текст, интерфейс, код, ошибки' });
  if (taskClass === 'render') {
    steps.push({ module: /3d|3д|модел[ьи] (для|в) |трёхмер|трехмер/.test(lower) ? 'mesh' : 'render', task: text });
  } else if (/(звук|музык|мелоди|sfx|sound|music|саундтрек)/.test(lower) && MAKE_OR_WRITE.test(lower)) {
    steps.push({ module: 'audio', task: text });
  } else if (/(анимац|animation|gif|мультик)/.test(lower) && MAKE.test(lower)) {
    steps.push({ module: 'motion', task: text });
  } else if (/(3d|3д|трёхмерн|трехмерн)/.test(lower) && MAKE.test(lower)) {
    steps.push({ module: 'mesh', task: text });
  }
  steps.push({ module: 'answer', task: text });
  return { intent: taskClass, steps };
}
