// The question before a model download while the internet is switched off.
import { pickText } from '../../i18n';
import { askConfirm } from '../../windows/main/dialogStore';
import { currentSettings, updateSettings } from '../../stores/settings';

export function internetTitle(): string {
  return pickText('Доступ в интернет', 'Доступ до інтернету', 'Internet access');
}

/** Answers whether downloads may go ahead, switching the internet on when the user agrees. */
export async function allowModelDownloads(): Promise<boolean> {
  if (currentSettings().allow_internet) return true;
  const agreed = await askConfirm(
    internetTitle(),
    pickText(
      'Скачивание модели требует интернет. Разрешить загрузки?',
      'Завантаження моделі потребує інтернет. Дозволити?',
      'Downloading a model needs internet. Allow downloads?',
    ),
  );
  if (agreed) await updateSettings({ allow_internet: true });
  return agreed;
}
