// Downloads one model tag. Failures are shown here and never passed on, so a caller can download
// several tags in a row.
import { pull } from '../../api/ollama';
import { errorText } from '../../api/shared';
import { showToast } from '../../stores/app';
import { currentSettings, updateSettings } from '../../stores/settings';

const EMBEDDING = /embed|bge-m3/;

/** The text of a pull that was paused: nothing to show. */
const CANCELLED = 'Отменено';

export async function pullModel(tag: string): Promise<void> {
  try {
    await pull(tag);
    const settings = currentSettings();
    if (EMBEDDING.test(tag)) {
      if (settings.embed_model !== tag) await updateSettings({ embed_model: tag });
    } else if (!settings.default_model) {
      await updateSettings({ default_model: tag });
    }
  } catch (reason) {
    const text = errorText(reason);
    if (text !== CANCELLED) showToast(text, true);
  }
}
