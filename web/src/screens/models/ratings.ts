// The ratings as the learning card counts them: in total, good ones, and per chat family.
import type { FeedbackRow } from '../../api/types';
import { customModelFor, identifyModel, type InstalledModel, modelName } from '../../models/catalog';
import type { Settings } from '../../stores/settings';
import { modelsText } from './texts';

export interface FamilyRatings {
  total: number;
  /** Ratings the learner has not used yet. */
  fresh: number;
}

export interface RatingSummary {
  total: number;
  good: number;
  byFamily: Record<string, FamilyRatings>;
}

/** A rating whose model maps to no family counts only in the totals. */
export function summarizeRatings(rows: readonly FeedbackRow[], settings: Settings): RatingSummary {
  const byFamily: Record<string, FamilyRatings> = {};
  let good = 0;
  for (const row of rows) {
    if (row.rating > 0) good += 1;
    const family = identifyModel(row.model, settings)?.family;
    if (!family) continue;
    const entry = (byFamily[family.id] ??= { total: 0, fresh: 0 });
    entry.total += 1;
    if (!row.used) entry.fresh += 1;
  }
  return { total: rows.length, good, byFamily };
}

/** "75% хороших"; only meaningful with at least one rating. */
export function goodShareText(summary: RatingSummary): string {
  const percent = summary.total > 0 ? Math.round((summary.good / summary.total) * 100) : 0;
  return `${percent}% ${modelsText('good')}`;
}

const EMBEDDING = /embed|bge-m3/;

/** Installed models the user may have trained: unknown to the catalog, not embedding models and
 * not made with the model constructor. */
export function trainedCandidates(installed: readonly InstalledModel[], settings: Settings): string[] {
  return installed
    .map(modelName)
    .filter((name) => !identifyModel(name, settings) && !EMBEDDING.test(name) && !customModelFor(name, settings));
}
