// The three orchestrator systems a chat message can be answered by, and the titles of the
// modules their pipelines show.
import type { FamilyId } from '../models/catalog';
import type { OrchestratorTextKey } from './texts';

export type SystemId = 'core' | 'fusion' | 'singularity';

export interface OrchestratorSystem {
  id: SystemId;
  name: string;
  version: string;
  /** Families that may write the final answer, in order of preference. */
  brain: readonly FamilyId[];
  /** Whether a model plans the module steps. */
  planner: boolean;
  maxSteps: number;
  /** Whether written code is run and repaired. */
  codeFix: boolean;
  /** Whether every answer gets a verification pass. */
  verify: boolean;
  parallel: boolean;
  /** Whether the PC operator may carry out actions. */
  autonomous: boolean;
  unload: 'always' | 'ifNeeded' | 'never';
  /** `keep_alive` of the final request. */
  keepAlive: string;
  /** Multiplier of the mode presets' context lengths. */
  ctxBoost: number;
  minRamGb: number;
  desc: OrchestratorTextKey;
  /** Badges, Russian only. */
  features: readonly string[];
}

export const OrchestratorSystems: readonly OrchestratorSystem[] = [
  {
    id: 'core',
    name: 'Norvala Core',
    version: '1.0',
    brain: ['core', 'pulse', 'bit'],
    planner: false,
    maxSteps: 2,
    codeFix: false,
    verify: false,
    parallel: false,
    autonomous: false,
    unload: 'always',
    keepAlive: '1m',
    ctxBoost: 1,
    minRamGb: 8,
    desc: 'coreDesc',
    features: [
      'Быстрые ответы',
      'Код',
      'Логика',
      'Документы и изображения',
      'Картинки и 3D',
      'Голос',
      'Управление ПК',
      'Память',
      'Низкое потребление: модели выгружаются после шага',
    ],
  },
  {
    id: 'fusion',
    name: 'Norvala Razuru',
    version: '1.0',
    brain: ['logic', 'core', 'cluster', 'pulse'],
    planner: true,
    maxSteps: 4,
    codeFix: true,
    verify: false,
    parallel: false,
    autonomous: false,
    unload: 'ifNeeded',
    keepAlive: '5m',
    ctxBoost: 2,
    minRamGb: 16,
    desc: 'fusionDesc',
    features: [
      'Всё из Core',
      'Декомпозиция задач',
      'Совместная работа моделей',
      'Запуск и исправление кода',
      'Видео и экран',
      'Расширенный контекст',
      'Многоэтапные задачи',
    ],
  },
  {
    id: 'singularity',
    name: 'Norvala Zuriduruvav',
    version: '1.0',
    brain: ['cluster', 'logic', 'core'],
    planner: true,
    maxSteps: 6,
    codeFix: true,
    verify: true,
    parallel: true,
    autonomous: true,
    unload: 'never',
    keepAlive: '30m',
    ctxBoost: 4,
    minRamGb: 32,
    desc: 'singularityDesc',
    features: [
      'Всё из Razuru',
      'Глубокое рассуждение',
      'Проверка своих ответов',
      'Параллельные модули',
      'Автономный Оператор (с подтверждением)',
      'Планирование проектов',
      'Максимум ресурсов ПК',
    ],
  },
];

/** Titles of the plan modules and the service steps; a module without one shows its id. */
export const ModuleTitles: Readonly<Record<string, string>> = {
  pixel: 'Pixel',
  script: 'Script',
  logic: 'Logic',
  render: 'Render',
  mesh: 'Mesh',
  motion: 'Motion',
  audio: 'Audio',
  cache: 'Cache',
  kernel: 'Kernel',
  answer: 'Ответ',
  verify: 'Проверка',
  test: 'Тест кода',
  planner: 'Планировщик',
};

/** A module's readiness on a system card: null where the pages cannot tell (engines installed
 * apart from the model server). */
export interface ModuleState {
  id: FamilyId;
  ok: boolean | null;
}

export interface ModuleAvailability {
  brainOk: boolean;
  modules: ModuleState[];
}

const CARD_MODULES: readonly FamilyId[] = [
  'bit',
  'pulse',
  'core',
  'logic',
  'cluster',
  'script',
  'pixel',
  'kernel',
  'cache',
  'wave',
  'render',
  'mesh',
  'motion',
  'audio',
];

/** Which of a system's modules can run here. `tagFor` answers the tag a family answers with in an
 * orchestrator run, or nothing; the in-page engines always can, image and speech engines are
 * not known from the model list. */
export function moduleAvailability(
  system: OrchestratorSystem,
  tagFor: (id: FamilyId) => string | null | undefined,
): ModuleAvailability {
  const ready = (id: FamilyId) => Boolean(tagFor(id));
  return {
    brainOk: system.brain.some(ready),
    modules: CARD_MODULES.map((id) => {
      if (id === 'mesh' || id === 'motion' || id === 'audio') return { id, ok: true };
      if (id === 'render' || id === 'wave') return { id, ok: null };
      return { id, ok: ready(id) };
    }),
  };
}
