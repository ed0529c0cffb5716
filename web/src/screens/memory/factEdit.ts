// Replacing a fact with its edited text.
import type { MemoryRow } from '../../api/types';

export interface FactStore {
  add: (content: string) => Promise<unknown>;
  remove: (id: number) => Promise<unknown>;
}

/** Stores the answer as a new fact, then deletes the old one, so a failed delete leaves both
 * rather than neither. Answers whether anything was stored: an empty or unchanged answer, or a
 * cancelled question (null), changes nothing. A failed step rejects. */
export async function replaceFact(fact: MemoryRow, answer: string | null, store: FactStore): Promise<boolean> {
  if (!answer || answer === fact.content) return false;
  await store.add(answer);
  await store.remove(fact.id);
  return true;
}
