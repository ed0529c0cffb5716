// The speed test of a family card: measured on the tag in use, stored under the variant shown, so
// a branded model's speed appears on the card of its base.
import { benchmark } from '../../api/ollama';
import { showToast, toastError } from '../../stores/app';
import { currentSettings, updateSettings } from '../../stores/settings';
import { modelsText } from './texts';

export async function benchmarkModel(familyName: string, tagInUse: string, shownTag: string): Promise<void> {
  try {
    const result = await benchmark(tagInUse);
    await updateSettings({
      bench: { ...currentSettings().bench, [shownTag]: { tps: result.tps, load_ms: result.load_ms, at: Date.now() } },
    });
    showToast(
      `${familyName}: ${result.tps} ${modelsText('tokensPerSecond')}, ${modelsText('load')} ${(result.load_ms / 1000).toFixed(1)} ${modelsText('seconds')}`,
    );
  } catch (reason) {
    toastError(reason);
  }
}
