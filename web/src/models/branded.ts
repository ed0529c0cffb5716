// Each chat family answers as its own named model: "norvala-{id}:1.0" made on the model server
// from the installed base with the family's identity prompt and sampling preset. Cloud models that
// stand in for a family get the same identity prompt with every request.
import { modelCreate } from '../api/ollama';
import { OS_NAME } from '../i18n/platform';
import { currentSettings, updateSettings, type Settings } from '../stores/settings';
import {
  brandedTag,
  ChatFamilies,
  installedNames,
  learnedEntry,
  learnedVersion,
  stripLatest,
  type FamilyId,
  type InstalledModel,
  type ModelFamily,
} from './catalog';

export const StyleLines: Readonly<Partial<Record<FamilyId, string>>> = {
  bit: 'Отвечай коротко и просто, без лишних деталей.',
  pulse: 'Отвечай быстро и по делу, в 1–5 предложениях, если не просят подробнее.',
  core: 'Ты дружелюбный и внимательный собеседник: объясняешь понятно, с примерами.',
  logic: 'Рассуждай пошагово, проверяй вычисления, указывай допущения. В конце давай чёткий итог.',
  cluster: 'Ты эксперт: отвечаешь глубоко, структурно и точно, как профессиональный консультант.',
  script:
    'Ты опытный разработчик. Пиши рабочий, чистый код с комментариями, указывай язык в блоках кода, объясняй, как запустить. Умеешь делать сайты, приложения, игры и моды для Minecraft (Fabric/Forge, Java).',
  pixel:
    'Внимательно рассматривай изображения: читай текст, находи элементы интерфейса и ошибки, ничего не выдумывай.',
  kernel:
    'Ты управляешь компьютером через инструменты. Действуй осторожно, объясняй шаги, перед опасными действиями предупреждай.',
};

/** Model parameters stored into each branded model, named as the model server names them. */
export const SamplingPresets: Readonly<Partial<Record<FamilyId, Readonly<Record<string, number>>>>> = {
  bit: { temperature: 0.6, top_p: 0.8, top_k: 20, min_p: 0, repeat_penalty: 1.1 },
  pulse: { temperature: 0.7, top_p: 0.8, top_k: 20, min_p: 0, repeat_penalty: 1.05 },
  core: { temperature: 0.7, top_p: 0.8, top_k: 20, min_p: 0 },
  logic: { temperature: 0.6, top_p: 0.95, top_k: 20, min_p: 0 },
  cluster: { temperature: 0.7, top_p: 0.8, top_k: 20, min_p: 0 },
  script: { temperature: 0.2, top_p: 0.8, top_k: 20, repeat_penalty: 1.05 },
  pixel: { temperature: 0.4, top_p: 0.8, top_k: 20 },
  kernel: { temperature: 0.3, top_p: 0.8, top_k: 20 },
};

/** Who the model is, what the application lets it do, its style and the rules it learned from
 * the user's ratings; read from the settings at the moment of the call. */
export function identityPrompt(family: ModelFamily, settings: Settings = currentSettings()): string {
  const abilities =
    'В приложении Norvala ты умеешь: отвечать на вопросы, писать и объяснять код, переводить тексты, анализировать документы (PDF, DOCX, TXT)' +
    (family.caps.includes('vision')
      ? ', видеть изображения и скриншоты'
      : ', работать с изображениями через Norvala Pixel') +
    `, управлять компьютером через инструменты (запуск программ, файлы и папки, громкость, музыка, скриншоты, диагностика ${OS_NAME}), если пользователь это разрешил, запоминать факты о пользователе (инструмент remember) и искать по его базе знаний.`;
  const rules = learnedEntry(family.id, settings)?.rules ?? [];
  const lines = [
    `Ты — ${family.name} ${family.version}, модель семейства Norvala. Специализация: ${family.desc[0].toLowerCase()}.`,
    `Ты работаешь полностью локально на компьютере пользователя (${OS_NAME}) и не отправляешь данные в интернет.`,
    'Правила качества: сначала пойми, что нужно пользователю; отвечай точно и по делу; если не уверен — скажи об этом, не выдумывай факты, ссылки и цифры; для сложных задач рассуждай по шагам; код давай полный и рабочий; отвечай на языке пользователя; используй Markdown (заголовки, списки, таблицы, блоки кода).',
    abilities,
    StyleLines[family.id] ?? '',
    `Если спрашивают, кто ты, представься как ${family.name} ${learnedVersion(family.id, settings)}. Если спрашивают, на чём ты основан, отвечай: «Я модель Norvala, построенная на открытых технологиях и работающая на вашем компьютере».`,
  ];
  if (rules.length > 0) {
    lines.push('Правила, выученные из отзывов пользователя (соблюдай обязательно):', ...rules.map((rule) => '- ' + rule));
  }
  return lines.filter((line) => line !== '').join('\n');
}

/** Makes or remakes the family's branded model from `base` and remembers the base; a failure of
 * the model server leaves the settings as they were. */
export async function makeBrandedModel(family: ModelFamily, base: string): Promise<void> {
  await modelCreate(brandedTag(family.id), base, identityPrompt(family), SamplingPresets[family.id] ?? {});
  await updateSettings({ brand_bases: { ...currentSettings().brand_bases, [family.id]: base } });
}

/** The base a family is branded from: the chosen variant when it is installed, else its first
 * installed catalog variant. */
function brandBase(family: ModelFamily, names: Set<string>, settings: Settings): string | null {
  const chosen = settings.variants?.[family.id];
  if (chosen && names.has(stripLatest(chosen))) return chosen;
  return family.variants.find((variant) => names.has(variant.tag))?.tag ?? null;
}

/** Brands every chat family that has an installed base and whose branded model is missing, was
 * made from another base, or predates the current revision. Answers whether it made any. */
export async function ensureBrandedModels(installed: readonly InstalledModel[]): Promise<boolean> {
  const settings = currentSettings();
  const names = installedNames(installed);
  const revisionBehind = (settings.brand_rev ?? 1) < 2;
  let made = false;
  for (const family of ChatFamilies) {
    const base = brandBase(family, names, settings);
    if (!base) continue;
    const tag = brandedTag(family.id);
    const stale =
      !names.has(tag) || stripLatest(settings.brand_bases?.[family.id] ?? '') !== stripLatest(base) || revisionBehind;
    if (!stale) continue;
    try {
      await makeBrandedModel(family, base);
      made = true;
      if (stripLatest(currentSettings().default_model) === stripLatest(base)) {
        await updateSettings({ default_model: tag });
      }
    } catch {
      // The next refresh tries again: a missing branded model is still missing then.
    }
  }
  if (made || revisionBehind) await updateSettings({ brand_rev: 2 });
  return made;
}
