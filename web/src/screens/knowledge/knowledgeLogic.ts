// What the knowledge screen decides without drawing anything.
import type { EventPayloads } from '../../api/events';
import type { OllamaModelInfo } from '../../api/types';
import { fileName } from '../chat/attachments';

/** The add dialog's one filter; several files may be chosen. */
export const DocsFilter = {
  name: 'Docs',
  extensions: ['pdf', 'docx', 'txt', 'md', 'csv', 'json', 'html', 'py', 'js', 'ts', 'rs', 'cs', 'cpp', 'java'],
};

/** Whether an installed model is the embedding model; a tag like "bge-m3:latest" counts for "bge-m3". */
export function hasEmbeddingModel(models: readonly OllamaModelInfo[], embedModel: string): boolean {
  return models.some((model) => model.name.startsWith(embedModel));
}

/** A hit's similarity in whole percent. A score the back end could not compute comes as null and
 * reads as 0, as it would in any arithmetic of the page. */
export function scorePercent(score: number | null): string {
  return `${((score ?? 0) * 100).toFixed(0)}%`;
}

type KbProgress = EventPayloads['kb-progress'];

/** What one indexing event shows: an error for the toast, or the progress line. */
export function progressReport(event: KbProgress): { error: string } | { progress: string } {
  const name = fileName(event.file);
  if ('error' in event) return { error: `${name}: ${event.error}` };
  return { progress: `${name}: ${event.done}/${event.total}` };
}
