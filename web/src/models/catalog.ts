// The product line: fourteen Norvala families, each backed by the open models that run it, and the
// lookups from a concrete model tag back to its family. Rules that take "the first family" walk
// the catalog in its order, so the order below is part of the behaviour.
import type { OllamaModelInfo } from '../api/types';
import type { TextTriple } from '../i18n';
import { OS_NAME } from '../i18n/platform';
import { currentSettings, type Settings } from '../stores/settings';
import type { FamilyId } from './familyIds';

export { FamilyIds, type FamilyId } from './familyIds';

export type Capability = 'chat' | 'tools' | 'thinking' | 'code' | 'vision' | 'speech' | 'embed';

export interface ModelVariant {
  tag: string;
  label: string;
  sizeGb: number;
  /** The memory the variant needs: the only figure the fit rules read. */
  ramGb: number;
  vramGb: number;
  source: string;
  author: string;
  license: string;
  licenseUrl: string;
}

export interface ModelFamily {
  id: FamilyId;
  name: string;
  version: string;
  group: 'base' | 'special';
  engine: 'ollama' | 'sd' | 'whisper' | 'own';
  desc: TextTriple;
  formats: readonly string[];
  caps: readonly Capability[];
  /** The first one is the family's default. */
  variants: readonly ModelVariant[];
}

/** An installed model as `ollama_list` gives it, or its bare tag. */
export type InstalledModel = OllamaModelInfo | string;

const APACHE = { license: 'Apache-2.0', licenseUrl: 'https://www.apache.org/licenses/LICENSE-2.0' };
const MIT = { license: 'MIT', licenseUrl: 'https://opensource.org/license/mit' };
const QWEN = { author: 'Alibaba Qwen', ...APACHE };
const OWN_ENGINE = {
  label: 'Движок Norvala',
  sizeGb: 0,
  ramGb: 0,
  vramGb: 0,
  author: 'Norvala',
  license: 'часть приложения',
  licenseUrl: '',
};
const RENDER_ENGINE_AUTHOR = 'leejet';
const SCENE_LIBRARY = 'three.js';

const SHARED_FORMATS = ['Текст', 'PDF', 'DOCX', 'TXT', 'Код'];

function variant(
  tag: string,
  label: string,
  sizeGb: number,
  ramGb: number,
  vramGb: number,
  source: string,
  rest: { author: string; license: string; licenseUrl: string },
): ModelVariant {
  return { tag, label, sizeGb, ramGb, vramGb, source, ...rest };
}

function family(
  id: FamilyId,
  group: ModelFamily['group'],
  engine: ModelFamily['engine'],
  caps: Capability[],
  formats: string[],
  desc: TextTriple,
  variants: ModelVariant[],
): ModelFamily {
  const name = 'Norvala ' + id.charAt(0).toUpperCase() + id.slice(1);
  return { id, name, version: '1.0', group, engine, desc, formats, caps, variants };
}

export const ModelCatalog: readonly ModelFamily[] = [
  family(
    'bit',
    'base',
    'ollama',
    ['chat', 'tools', 'thinking'],
    SHARED_FORMATS,
    [
      'Компактная модель для слабых компьютеров и простых задач',
      "Компактна модель для слабких комп'ютерів і простих задач",
      'Compact model for low-end PCs and simple tasks',
    ],
    [
      variant('qwen3:0.6b', 'Lite · 0.6B', 0.5, 2, 1, 'Qwen3-0.6B', QWEN),
      variant('qwen3:1.7b', 'Стандарт · 1.7B', 1.4, 3, 2, 'Qwen3-1.7B', QWEN),
    ],
  ),
  family(
    'pulse',
    'base',
    'ollama',
    ['chat', 'tools', 'thinking'],
    SHARED_FORMATS,
    [
      'Быстрые ответы с минимальной задержкой',
      'Швидкі відповіді з мінімальною затримкою',
      'Fast answers with minimal latency',
    ],
    [variant('qwen3:4b', 'Стандарт · 4B', 2.5, 5, 4, 'Qwen3-4B', QWEN)],
  ),
  family(
    'core',
    'base',
    'ollama',
    ['chat', 'tools', 'thinking'],
    SHARED_FORMATS,
    [
      'Универсальная модель для повседневного общения',
      'Універсальна модель для щоденного спілкування',
      'All-round model for everyday conversation',
    ],
    [variant('qwen3:8b', 'Стандарт · 8B', 5.2, 8, 6, 'Qwen3-8B', QWEN)],
  ),
  family(
    'logic',
    'base',
    'ollama',
    ['chat', 'thinking'],
    SHARED_FORMATS,
    [
      'Сложные задачи, математика, анализ и глубокое рассуждение',
      'Складні задачі, математика, аналіз і глибоке міркування',
      'Hard problems, math, analysis and deep reasoning',
    ],
    [
      variant('deepseek-r1:8b', 'Стандарт · 8B', 5.2, 9, 7, 'DeepSeek-R1-0528-Qwen3-8B', {
        author: 'DeepSeek',
        ...MIT,
      }),
      variant('deepseek-r1:14b', 'Pro · 14B', 9, 14, 11, 'DeepSeek-R1-Distill-Qwen-14B', {
        author: 'DeepSeek',
        ...MIT,
      }),
      variant('qwen3:14b', 'Pro+ · 14B', 9.3, 14, 11, 'Qwen3-14B', QWEN),
    ],
  ),
  family(
    'cluster',
    'base',
    'ollama',
    ['chat', 'tools', 'thinking'],
    SHARED_FORMATS,
    [
      'Самая мощная конфигурация для профессиональных задач (Mixture-of-Experts)',
      'Найпотужніша конфігурація для професійних задач (Mixture-of-Experts)',
      'Most powerful configuration for professional work (Mixture-of-Experts)',
    ],
    [
      variant('qwen3:30b', 'Стандарт · 30B MoE', 19, 24, 20, 'Qwen3-30B-A3B', QWEN),
      variant('mistral-small:24b', 'Compact · 24B', 14, 20, 16, 'Mistral-Small-24B-Instruct', {
        author: 'Mistral AI',
        ...APACHE,
      }),
      variant('qwen3:32b', 'Max · 32B', 20, 28, 24, 'Qwen3-32B', QWEN),
    ],
  ),
  family(
    'script',
    'special',
    'ollama',
    ['chat', 'code', 'tools'],
    ['Код (80+ языков)', 'Текст', 'PDF', 'DOCX'],
    [
      'Программирование: приложения, сайты, игры и моды',
      'Програмування: застосунки, сайти, ігри й моди',
      'Coding: apps, websites, games and mods',
    ],
    [
      variant('qwen2.5-coder:7b', 'Стандарт · 7B', 4.7, 8, 6, 'Qwen2.5-Coder-7B-Instruct', QWEN),
      variant('qwen2.5-coder:14b', 'Pro · 14B', 9, 14, 11, 'Qwen2.5-Coder-14B-Instruct', QWEN),
      variant('gpt-oss:20b', 'Agent · 20B (рассуждает)', 14, 16, 14, 'gpt-oss-20b', {
        author: 'OpenAI',
        ...APACHE,
      }),
      variant('devstral:24b', 'Agent Pro · 24B', 14, 18, 16, 'Devstral-Small', {
        author: 'Mistral AI · All Hands AI',
        ...APACHE,
      }),
      variant('qwen3-coder:30b', 'Max · 30B MoE', 19, 24, 20, 'Qwen3-Coder-30B-A3B-Instruct', QWEN),
      variant('qwen2.5-coder:32b', 'Ultra · 32B', 20, 28, 24, 'Qwen2.5-Coder-32B-Instruct', QWEN),
    ],
  ),
  family(
    'pixel',
    'special',
    'ollama',
    ['chat', 'vision'],
    ['PNG', 'JPG', 'WEBP', 'Скриншоты', 'Кадры видео'],
    [
      'Анализ фотографий, изображений и содержимого экрана',
      'Аналіз фотографій, зображень і вмісту екрана',
      'Analyzes photos, images and screen content',
    ],
    [
      variant('qwen3-vl:8b', 'Стандарт · 8B', 6.1, 10, 8, 'Qwen3-VL-8B-Instruct', QWEN),
      variant('qwen3-vl:4b', 'Lite · 4B', 3.3, 6, 5, 'Qwen3-VL-4B-Instruct', QWEN),
      variant('qwen2.5vl:7b', 'Alt · 7B', 6, 10, 8, 'Qwen2.5-VL-7B-Instruct', QWEN),
    ],
  ),
  family(
    'render',
    'special',
    'sd',
    [],
    ['PNG', 'img2img', '×4 upscale'],
    [
      'Генерация и редактирование изображений, иконки, пиксель-арт, улучшение качества',
      'Генерація та редагування зображень, іконки, піксель-арт, покращення якості',
      'Image generation and editing, icons, pixel art, upscaling',
    ],
    [
      variant('sd-turbo', 'Render Fast', 5.2, 6, 4, 'stabilityai/sd-turbo · stable-diffusion.cpp', {
        author: 'Stability AI · ' + RENDER_ENGINE_AUTHOR,
        license: 'Stability AI Community License',
        licenseUrl: 'https://stability.ai/community-license-agreement',
      }),
      variant('sd15', 'Render Classic', 4.3, 6, 4, 'stable-diffusion-v1-5 · stable-diffusion.cpp', {
        author: 'Runway / CompVis · ' + RENDER_ENGINE_AUTHOR,
        license: 'CreativeML OpenRAIL-M',
        licenseUrl: 'https://github.com/CompVis/stable-diffusion/blob/main/LICENSE',
      }),
    ],
  ),
  family(
    'wave',
    'special',
    'whisper',
    ['speech'],
    ['Микрофон', 'WAV 16 кГц'],
    [
      'Распознавание речи и голосовое общение без интернета',
      'Розпізнавання мовлення й голосове спілкування без інтернету',
      'Offline speech recognition and voice chat',
    ],
    [
      variant('base', 'Стандарт', 0.14, 1, 0, 'openai/whisper-base (ggml)', { author: 'OpenAI · whisper.cpp', ...MIT }),
      variant('small', 'Pro', 0.47, 2, 0, 'openai/whisper-small (ggml)', { author: 'OpenAI · whisper.cpp', ...MIT }),
      variant('tiny', 'Lite', 0.08, 1, 0, 'openai/whisper-tiny (ggml)', { author: 'OpenAI · whisper.cpp', ...MIT }),
      variant('medium', 'Max', 1.5, 4, 0, 'openai/whisper-medium (ggml)', {
        author: 'OpenAI · whisper.cpp',
        ...MIT,
      }),
    ],
  ),
  family(
    'kernel',
    'special',
    'ollama',
    ['chat', 'tools', 'vision', 'thinking'],
    ['Текст', 'Скриншоты', 'Инструменты ' + OS_NAME],
    [
      'Управление компьютером и автоматизация (видит экран, вызывает инструменты)',
      "Керування комп'ютером і автоматизація (бачить екран, викликає інструменти)",
      'PC control and automation (sees the screen, calls tools)',
    ],
    [
      variant('qwen3-vl:4b', 'Lite · 4B', 3.3, 6, 5, 'Qwen3-VL-4B-Instruct', QWEN),
      variant('qwen3-vl:8b', 'Стандарт · 8B', 6.1, 10, 8, 'Qwen3-VL-8B-Instruct', QWEN),
    ],
  ),
  family(
    'cache',
    'special',
    'ollama',
    ['embed'],
    ['PDF', 'DOCX', 'TXT', 'MD', 'Код'],
    [
      'Долговременная память, поиск и анализ документов (векторный поиск)',
      "Довготривала пам'ять, пошук і аналіз документів (векторний пошук)",
      'Long-term memory, document search and analysis (vector search)',
    ],
    [
      variant('bge-m3', 'Multilingual', 1.2, 2, 1, 'BAAI/bge-m3', { author: 'BAAI', ...MIT }),
      variant('nomic-embed-text', 'Lite', 0.27, 1, 0.5, 'nomic-embed-text-v1.5', {
        author: 'Nomic AI',
        ...APACHE,
      }),
    ],
  ),
  family(
    'mesh',
    'special',
    'own',
    [],
    ['GLB', 'OBJ'],
    [
      '3D-модели из примитивов: экспорт GLB и OBJ',
      '3D-моделі з примітивів: експорт GLB і OBJ',
      '3D models from primitives: GLB and OBJ export',
    ],
    [{ tag: 'own-mesh', source: `Модель пишет сцену → движок ${SCENE_LIBRARY} (MIT)`, ...OWN_ENGINE }],
  ),
  family(
    'motion',
    'special',
    'own',
    [],
    ['WebM'],
    [
      '2D-анимации по ключевым кадрам: экспорт WebM',
      '2D-анімації за ключовими кадрами: експорт WebM',
      'Keyframed 2D animations: WebM export',
    ],
    [{ tag: 'own-motion', source: 'Модель пишет ключевые кадры → движок Canvas', ...OWN_ENGINE }],
  ),
  family(
    'audio',
    'special',
    'own',
    [],
    ['WAV'],
    [
      'Звуковые эффекты и мелодии: экспорт WAV',
      'Звукові ефекти й мелодії: експорт WAV',
      'Sound effects and melodies: WAV export',
    ],
    [{ tag: 'own-audio', source: 'Модель пишет партитуру → синтезатор WebAudio', ...OWN_ENGINE }],
  ),
];

/** A chat family is run by the model server and answers in words (not an embedding model). */
export function isChatFamily(family: ModelFamily): boolean {
  return family.engine === 'ollama' && !family.caps.includes('embed');
}

/** bit, pulse, core, logic, cluster, script, pixel, kernel: the families that get branded models
 * and learn from ratings. */
export const ChatFamilies: readonly ModelFamily[] = ModelCatalog.filter(isChatFamily);

export function stripLatest(tag: string): string {
  return tag.endsWith(':latest') ? tag.slice(0, -':latest'.length) : tag;
}

export function brandedTag(id: string): string {
  return `norvala-${id}:1.0`;
}

export function familyById(id: string): ModelFamily | null {
  return ModelCatalog.find((family) => family.id === id) ?? null;
}

export function modelName(model: InstalledModel): string {
  return typeof model === 'string' ? model : model.name;
}

/** The installed names with ":latest" removed, for the comparisons of tags. */
export function installedNames(installed: readonly InstalledModel[]): Set<string> {
  return new Set(installed.map((model) => stripLatest(modelName(model))));
}

export interface LearnedEntry {
  rules: string[];
  version: number;
  updated: number;
  count: number;
}

/** The family's learned entry as the learner stores it, or null when it has none. */
export function learnedEntry(id: string, settings: Settings = currentSettings()): LearnedEntry | null {
  const entry = settings.learned?.[id];
  if (entry == null || typeof entry !== 'object') return null;
  const rules = Array.isArray(entry.rules) ? entry.rules.filter((rule) => typeof rule === 'string') : [];
  const number = (value: unknown, fallback: number) =>
    typeof value === 'number' && Number.isFinite(value) ? value : fallback;
  return {
    rules,
    version: number(entry.version, 1),
    updated: number(entry.updated, 0),
    count: number(entry.count, 0),
  };
}

/** The family's displayed version: 1.0 until the learner raises it by 0.1 per pass. */
export function learnedVersion(id: string, settings: Settings = currentSettings()): string {
  return (learnedEntry(id, settings)?.version ?? 1).toFixed(1);
}

export type CustomModel = Settings['custom_models'][number];

export function customModelFor(tag: string, settings: Settings = currentSettings()): CustomModel | null {
  const wanted = stripLatest(tag);
  return (settings.custom_models ?? []).find((model) => stripLatest(model.tag) === wanted) ?? null;
}

export interface IdentifiedModel {
  family: ModelFamily;
  variant: ModelVariant;
}

function identifyCloudModel(tag: string, settings: Settings): IdentifiedModel | null {
  const name = tag.slice('cloud:'.length);
  for (const [id, mapped] of Object.entries(settings.cloud_map ?? {})) {
    const family = mapped === name ? familyById(id) : null;
    if (family) {
      return {
        family,
        variant: {
          tag,
          label: name,
          sizeGb: 0,
          ramGb: 0,
          vramGb: 0,
          source: name,
          author: 'сервер Norvala Cloud',
          license: 'условия сервера',
          licenseUrl: '',
        },
      };
    }
  }
  return null;
}

/** The family and variant a concrete tag stands for: a cloud name mapped to a family, a branded
 * model, or a catalog variant of the model server. */
export function identifyModel(tag: string, settings: Settings = currentSettings()): IdentifiedModel | null {
  if (tag.startsWith('cloud:')) return identifyCloudModel(tag, settings);
  const plain = stripLatest(tag);
  const branded = /^norvala-([a-z]+):/.exec(plain);
  const brandedFamily = branded ? familyById(branded[1]) : null;
  if (brandedFamily) {
    const base = stripLatest(settings.brand_bases?.[brandedFamily.id] ?? '');
    const variant =
      brandedFamily.variants.find((candidate) => candidate.tag === base) ?? brandedFamily.variants[0];
    return { family: brandedFamily, variant };
  }
  for (const family of ModelCatalog) {
    if (family.engine !== 'ollama') continue;
    const variant = family.variants.find((candidate) => candidate.tag === plain);
    if (variant) return { family, variant };
  }
  return null;
}

/** "Norvala Core 1.2" for a tag of a family, a constructor model's name, else the tag itself. */
export function modelDisplayName(tag: string, settings: Settings = currentSettings()): string {
  const identified = identifyModel(tag, settings);
  if (identified) return `${identified.family.name} ${learnedVersion(identified.family.id, settings)}`;
  return customModelFor(tag, settings)?.name ?? tag;
}

/** The tag the family answers with on this machine: its branded model, else the preferred tag,
 * else its first installed variant. */
export function installedTagFor(
  family: ModelFamily,
  installed: readonly InstalledModel[],
  preferred: string | null | undefined,
): string | null {
  const names = installedNames(installed);
  if (isChatFamily(family) && names.has(brandedTag(family.id))) return brandedTag(family.id);
  if (preferred && names.has(stripLatest(preferred))) return preferred;
  return family.variants.find((variant) => names.has(variant.tag))?.tag ?? null;
}
