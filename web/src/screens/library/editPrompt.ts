// Editing a prompt, new or stored, as three questions in a row.
import { savePrompt } from '../../api/data';
import type { Prompt } from '../../api/types';
import { reloadPrompts } from '../../stores/app';
import { askText } from '../../windows/main/dialogStore';
import { libraryText } from './texts';

export interface PromptEditSteps {
  ask: typeof askText;
  save: (prompt: Prompt) => Promise<unknown>;
}

// A failed save shows nothing and leaves the list as it was.
const storeAndReload = (prompt: Prompt) => savePrompt(prompt).then(reloadPrompts).catch(() => {});

/** A cancelled or empty title and a cancelled text stop the edit; a cancelled category stores the
 * prompt without one. `prompt` null makes a new prompt. */
export async function editPrompt(
  prompt: Prompt | null,
  steps: PromptEditSteps = { ask: askText, save: storeAndReload },
): Promise<void> {
  const title = await steps.ask(libraryText('promptTitle'), prompt?.title ?? '');
  if (!title) return;
  const content = await steps.ask(libraryText('promptText'), prompt?.content ?? '', true);
  if (content === null) return;
  const category = (await steps.ask(libraryText('category'), prompt?.category ?? '')) ?? '';
  await steps.save({ id: prompt?.id ?? 0, title, content, category });
}
