// Small texts of the download and import rows.
import type { EventPayloads } from '../../api/events';

/** A model file's name as a model-server name: lower case, runs of other characters as "-". */
export function ggufNameSuggestion(path: string): string {
  const file = path.slice(Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\')) + 1);
  return file
    .replace(/\.gguf$/i, '')
    .toLowerCase()
    .replace(/[^a-z0-9._-]+/g, '-');
}

/** The import button's label while an import runs: the stage word and, once known, its share. */
export function importStatus(event: EventPayloads['import-progress']): string {
  if (event.stage === 'done') return '';
  const total = event.total ?? 0;
  if (total <= 0) return event.stage;
  return `${event.stage} ${Math.round(((event.completed ?? 0) / total) * 100)}%`;
}

/** Where a loaded model sits: its share in video memory, or "CPU" when none of it does. */
export function loadedShare(size: number, sizeVram: number): string {
  if (sizeVram <= 0 || size <= 0) return 'CPU';
  return `${Math.round((sizeVram / size) * 100)}% GPU`;
}
