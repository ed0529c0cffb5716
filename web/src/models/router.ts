// The single-model path of a chat message: its task class, the family that answers it, the answer
// mode and the chat options that mode stands for.
import { OS_NAME } from '../i18n/platform';
import { WORD_END, WORD_START } from '../i18n/words';
import { featureVisible } from '../stores/policy';
import {
  familyById,
  identifyModel,
  installedTagFor,
  modelName,
  stripLatest,
  type FamilyId,
  type InstalledModel,
} from './catalog';

export type ModeId = 'auto' | 'instant' | 'balanced' | 'thinking' | 'deep' | 'agent';

export interface AnswerMode {
  id: ModeId;
  icon: string;
  /** A mode's name is the same in every language. */
  name: string;
}

export const AnswerModes: readonly AnswerMode[] = [
  { id: 'auto', icon: '✦', name: 'Auto' },
  { id: 'instant', icon: '', name: 'Instant' },
  { id: 'balanced', icon: '◐', name: 'Balanced' },
  { id: 'thinking', icon: '', name: 'Thinking' },
  { id: 'deep', icon: '', name: 'Deep Thinking' },
  { id: 'agent', icon: '', name: 'Agent' },
];

export type TaskClass = 'render' | 'control' | 'code' | 'complex' | 'quick' | 'general' | 'image' | 'docs';

/** Tested in this order; the first that matches anywhere in the message gives the class. */
export const TaskPatterns: readonly { task: TaskClass; pattern: RegExp }[] = [
  {
    task: 'render',
    pattern:
      /(нарисуй|сгенерируй (картин|изображ|арт|логотип)|створи (картин|зображ)|намалюй|generate (an )?image|draw (me )?a)/iu,
  },
  {
    task: 'control',
    pattern:
      /(^|\s)(открой|запусти|закрой|включи|выключи|громкост|скриншот|переключи окно|найди файл|создай папк|відкрий|запусти|гучн|open |launch |volume|screenshot)/iu,
  },
  {
    task: 'code',
    pattern: new RegExp(
      '(```|' +
        WORD_START +
        'код|функци|скрипт|программ|python|javascript|typescript|java' +
        WORD_END +
        '|c\\+\\+|c#|rust|html|css|sql|react|minecraft|мод' +
        WORD_END +
        '|моды|плагин|баг|компил|stack ?trace|exception|traceback|напиши (бота|игру|сайт|приложение)|code|function|script|bug)',
      'iu',
    ),
  },
  {
    task: 'complex',
    pattern:
      /(докажи|реши|уравнен|интеграл|производн|вычисли|задач[ау]|логическ|проанализируй|сравни .* и|почему .{40,}|пошагово|теорем|алгоритм|оптимиз|prove|solve|equation|analy[sz]e|step by step)/iu,
  },
];

export const FamilyPreferences: Readonly<Record<TaskClass, readonly FamilyId[]>> = {
  quick: ['pulse', 'bit', 'core'],
  general: ['core', 'pulse', 'cluster', 'bit'],
  complex: ['logic', 'cluster', 'core'],
  code: ['script', 'cluster', 'core', 'logic'],
  image: ['pixel', 'kernel'],
  render: ['render'],
  control: ['kernel', 'core', 'cluster', 'pulse'],
  docs: ['core', 'cluster', 'logic', 'pulse'],
};

export const FallbackFamilies: readonly FamilyId[] = [
  'core',
  'pulse',
  'logic',
  'cluster',
  'bit',
  'script',
  'kernel',
  'pixel',
];

/** Shown in the active-model pill after "Auto · ". */
export const TaskReasons: Readonly<Record<TaskClass, string>> = {
  quick: 'короткий вопрос',
  general: 'обычный вопрос',
  complex: 'сложная задача',
  code: 'программирование',
  image: 'анализ изображения',
  render: 'генерация изображения',
  control: 'управление ' + OS_NAME,
  docs: 'поиск по документам',
};

const RENDER_WARNING = 'Генерация картинок работает в системах Core / Razuru / Zuriduruvav и в RO Zeraze.';
const VISION_WARNING = 'Для изображений нужна Norvala Pixel или Kernel (модель со зрением).';

function patternFor(task: TaskClass): RegExp {
  return TaskPatterns.find((entry) => entry.task === task)!.pattern;
}

export function classifyTask(text: string, hasImages: boolean, kb: boolean): TaskClass {
  if (hasImages) return patternFor('code').test(text) ? 'code' : 'image';
  const matched = TaskPatterns.find((entry) => entry.pattern.test(text));
  if (matched) return matched.task;
  if (kb) return 'docs';
  if (text.trim().split(/\s+/).length <= 8 && text.length < 60) return 'quick';
  if (text.length > 900) return 'complex';
  return 'general';
}

export interface RouteRequest {
  /** The message as it will be sent. */
  text: string;
  images: boolean;
  kb: boolean;
  /** The `intel_mode` setting. */
  mode: string;
  installed: readonly InstalledModel[];
  /** The `variants` setting: each family's preferred tag. */
  variants: Readonly<Record<string, string>>;
  /** Installed models that can see images. */
  visionTags: readonly string[];
  /** The `cloud_map`, or null while the cloud is not usable. */
  cloud: Readonly<Record<string, string>> | null;
}

export interface Route {
  task: TaskClass;
  model: string;
  lid: string | null;
  /** Never "auto". */
  mode: string;
  reason: string;
  /** A vision model that describes the images before the chosen model answers. */
  helper: string | null;
  warn: string | null;
}

interface Pick {
  id: string | null;
  tag: string;
}

function resolveMode(requested: string, task: TaskClass): string {
  if (requested !== 'auto') return requested;
  if (task === 'complex') return 'thinking';
  if (task === 'quick') return 'instant';
  return 'balanced';
}

export function routeModel(request: RouteRequest): Route | null {
  const { text, images, kb, installed, variants, cloud } = request;
  const task = classifyTask(text, images, kb);

  // A family the policy hides answers nothing, locally or from the cloud.
  const tagFor = (id: string): string | null => {
    if (!featureVisible(id)) return null;
    const mapped = cloud?.[id];
    if (mapped) return 'cloud:' + mapped;
    const family = familyById(id);
    return family ? installedTagFor(family, installed, variants[id]) : null;
  };
  const firstAvailable = (ids: readonly string[]): Pick | null => {
    for (const id of ids) {
      const tag = tagFor(id);
      if (tag) return { id, tag };
    }
    return null;
  };

  const visionTags = cloud?.pixel ? [...request.visionTags, 'cloud:' + cloud.pixel] : request.visionTags;
  const sees = (tag: string) => visionTags.some((vision) => stripLatest(vision) === stripLatest(tag));

  let preferences = FamilyPreferences[task];
  if (request.mode === 'deep') preferences = ['cluster', 'logic', ...preferences];
  if (request.mode === 'instant') preferences = ['pulse', 'bit', ...preferences];

  let choice = firstAvailable(preferences);
  let warn: string | null = null;
  let helper: string | null = null;

  // The chat answers a picture request in words; pictures come from the orchestrator and studio.
  if (task === 'render') {
    warn = RENDER_WARNING;
    choice = firstAvailable(FallbackFamilies);
  }

  if (task === 'image' || (images && choice && !sees(choice.tag))) {
    const vision: Pick | null =
      firstAvailable(['pixel', 'kernel']) ?? (visionTags.length > 0 ? { id: null, tag: visionTags[0] } : null);
    if (!vision) warn = VISION_WARNING;
    else if (task === 'image') choice = vision;
    else helper = vision.tag;
  }

  choice ??= firstAvailable(FallbackFamilies);

  if (!choice && cloud) {
    const entry = Object.entries(cloud).find(([id, name]) => name && featureVisible(id));
    if (entry) choice = { id: entry[0], tag: 'cloud:' + entry[1] };
  }

  if (!choice) {
    const usable = installed.map(modelName).find((name) => {
      if (name.includes('embed') || name.includes('bge-m3')) return false;
      const family = identifyModel(name)?.family;
      return !family || featureVisible(family.id);
    });
    if (usable) choice = { id: identifyModel(usable)?.family.id ?? null, tag: usable };
  }

  if (!choice) return null;
  return {
    task,
    model: choice.tag,
    lid: choice.id,
    mode: resolveMode(request.mode, task),
    reason: TaskReasons[task],
    helper,
    warn,
  };
}

export interface ModeChatOptions {
  think: boolean;
  num_ctx?: number;
}

/** The reasoning flag and context length of a chat request in the given mode; balanced and
 * thinking leave the context to the back end's setting. */
export function modeChatOptions(mode: string, numCtx: number): ModeChatOptions {
  switch (mode) {
    case 'agent':
      return { think: false, num_ctx: Math.max(numCtx, 8192) };
    case 'instant':
      return { think: false, num_ctx: Math.min(numCtx, 4096) };
    case 'thinking':
      return { think: true };
    case 'deep':
      return { think: true, num_ctx: Math.max(numCtx, 16384) };
    default:
      return { think: false };
  }
}
