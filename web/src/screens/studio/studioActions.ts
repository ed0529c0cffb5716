// Steps the studio's tabs share: the internet question before an install, picking a picture,
// saving a result.
import { readImageFile } from '../../api/ollama';
import { saveB64 } from '../../api/tools';
import { dialog } from '../../bridge';
import { showToast, toastError } from '../../stores/app';
import { currentSettings, updateSettings } from '../../stores/settings';
import { askConfirm } from '../../windows/main/dialogStore';
import { studioText } from './texts';

/** Whether downloads may go on: allowed already, or allowed now by the user. */
export async function internetAllowed(): Promise<boolean> {
  if (currentSettings().allow_internet) return true;
  if (!(await askConfirm(studioText('internetTitle'), studioText('internetText')))) return false;
  await updateSettings({ allow_internet: true });
  return true;
}

const IMAGE_FILTER = { name: 'Image', extensions: ['png', 'jpg', 'jpeg', 'webp'] };

/** One picture file the user picks, as base64; null when none was chosen. */
export async function pickImage(): Promise<string | null> {
  const chosen = await dialog().open({ filters: [IMAGE_FILTER] });
  return typeof chosen === 'string' ? readImageFile(chosen) : null;
}

/** Asks where to write the data and writes it; failures end in an error toast. */
export async function saveResult(b64: string, defaultName: string, extension: string): Promise<void> {
  try {
    const path = await dialog().save({
      defaultPath: defaultName,
      filters: [{ name: extension.toUpperCase(), extensions: [extension] }],
    });
    if (!path) return;
    await saveB64(path, b64);
    showToast(studioText('saved') + path);
  } catch (reason) {
    toastError(reason);
  }
}
