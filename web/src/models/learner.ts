// Turns a family's unused ratings into short behaviour rules written by an analyst model, stores
// them with a version raised by 0.1, and remakes the family's branded model with them.
import { errorText, type FeedbackRow } from '../api';
import { feedbackMarkUsed, listFeedback } from '../api/data';
import { aiJson } from '../api/ollama';
import { cutText } from '../i18n/words';
import { getApp } from '../stores/app';
import { currentSettings, updateSettings } from '../stores/settings';
import { brandedTag, familyById, identifyModel, installedTagFor, learnedEntry, type ModelFamily } from './catalog';
import { makeBrandedModel } from './branded';

const MAX_RULES = 12;
const SHOWN_ROWS = 25;
const AUTO_MIN_ROWS = 3;
const ANALYST_FAMILIES = ['logic', 'cluster', 'core', 'pulse'].map((id) => familyById(id)!);

// One pass at a time in the page; a rating that arrives meanwhile is counted by the next pass.
let learning = false;

export function isLearning(): boolean {
  return learning;
}

function analystModel(family: ModelFamily): string {
  const settings = currentSettings();
  const installed = getApp().models;
  for (const candidate of ANALYST_FAMILIES) {
    const mapped = settings.cloud_enabled ? settings.cloud_map?.[candidate.id] : '';
    if (mapped) return 'cloud:' + mapped;
    const tag = installedTagFor(candidate, installed, null);
    if (tag) return tag;
  }
  const own = installedTagFor(family, installed, null);
  if (!own) throw new Error('Нет модели для анализа отзывов');
  return own;
}

function analystSystemPrompt(family: ModelFamily): string {
  return `Ты улучшаешь ассистента ${family.name}. По отзывам пользователя сформулируй короткие конкретные правила поведения (что делать и чего избегать), чтобы ответы нравились пользователю больше. Учитывай и хорошие оценки (что сохранить), и плохие (что исправить). Объедини с текущими правилами, убери дубли и противоречия, не больше 12 правил, каждое до 20 слов. Ответ JSON: {"rules":["..."]}`;
}

function feedbackText(rows: readonly FeedbackRow[]): string {
  return rows
    .slice(0, SHOWN_ROWS)
    .map(
      (row, index) =>
        `${index + 1}. Оценка: ${row.rating > 0 ? 'ХОРОШО' : 'ПЛОХО'}` +
        (row.comment ? `, комментарий: «${row.comment}»` : '') +
        `\nВопрос: ${cutText(row.question, 300)}\nОтвет модели: ${cutText(row.answer, 600)}`,
    )
    .join('\n\n');
}

function rulesFromReply(reply: unknown): string[] {
  const listed = reply !== null && typeof reply === 'object' ? (reply as { rules?: unknown }).rules : undefined;
  if (!Array.isArray(listed)) return [];
  return listed
    .filter((rule): rule is string => typeof rule === 'string' && rule.trim().length > 3)
    .map((rule) => rule.trim())
    .slice(0, MAX_RULES);
}

async function learnPass(family: ModelFamily, forced: boolean): Promise<string | null> {
  const rows = (await listFeedback()).filter(
    (row) => !row.used && identifyModel(row.model)?.family.id === family.id,
  );
  if (rows.length === 0 || (!forced && rows.length < AUTO_MIN_ROWS)) return null;

  const analyst = analystModel(family);
  const previous = learnedEntry(family.id);
  const currentRules = previous?.rules ?? [];
  const prompt =
    'Текущие правила:\n' +
    (currentRules.length > 0 ? currentRules.map((rule) => '- ' + rule).join('\n') : '(нет)') +
    '\n\nНовые отзывы:\n' +
    feedbackText(rows);
  const rules = rulesFromReply(await aiJson(analyst, analystSystemPrompt(family), prompt));
  if (rules.length === 0) throw new Error('Аналитик не вернул правил');

  // Rounded so that versions read 1.1, 1.2, … and never 1.2000000000000002.
  const version = Math.round(((previous?.version ?? 1) + 0.1) * 10) / 10;
  await updateSettings({
    learned: {
      ...currentSettings().learned,
      [family.id]: { rules, version, updated: Date.now(), count: (previous?.count ?? 0) + rows.length },
    },
  });

  // A failed remake leaves the rows unused, so the next pass learns from them again.
  const base = currentSettings().brand_bases?.[family.id];
  if (base && getApp().models.some((model) => model.name === brandedTag(family.id))) {
    await makeBrandedModel(family, base);
  }
  await feedbackMarkUsed(rows.map((row) => row.id));
  return version.toFixed(1);
}

/** Learns from the family's unused ratings: at least three of them, or one when forced (the
 * learning page's button). Answers the new version ("1.1"), or null when there was nothing to
 * learn or a pass is already running. */
export async function learnFromFeedback(id: string, forced = false): Promise<string | null> {
  const family = familyById(id);
  if (!family || learning) return null;
  // Taken before the ratings are read, so two passes started together never both run.
  learning = true;
  try {
    return await learnPass(family, forced);
  } finally {
    learning = false;
  }
}

/** Runs after a rating was stored for an answer of `model`; tells the user what came of it. */
export async function autoLearn(model: string, notify: (text: string) => void): Promise<void> {
  const family = identifyModel(model)?.family;
  if (!family || !currentSettings().auto_learn) return;
  try {
    const version = await learnFromFeedback(family.id);
    if (version) notify(`${family.name} улучшилась по вашим отзывам: версия ${version}`);
  } catch (reason) {
    notify(`Обучение ${family.name}: ${errorText(reason)}`);
  }
}
