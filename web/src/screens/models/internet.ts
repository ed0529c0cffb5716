// The question before a model download while the internet is switched off.
import { askConfirm } from '../../windows/main/dialogStore';
import { currentSettings, updateSettings } from '../../stores/settings';
import { modelsText } from './texts';

export function internetTitle(): string {
  return modelsText('internetAccess');
}

/** Answers whether downloads may go ahead, switching the internet on when the user agrees. */
export async function allowModelDownloads(): Promise<boolean> {
  if (currentSettings().allow_internet) return true;
  const agreed = await askConfirm(
    internetTitle(),
    modelsText('downloadingAModelNeeds'),
  );
  if (agreed) await updateSettings({ allow_internet: true });
  return agreed;
}
