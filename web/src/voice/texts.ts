// The voice assistant's own texts, picked by the interface language when they are shown.
import { pickText } from '../i18n';

export const voiceTexts = {
  errorPrefix: () => pickText('Голос: ', 'Голос: ', 'Voice: '),
  notHeard: () => pickText('Не расслышал', 'Не розчув', "Didn't catch that"),
  recognizing: () => pickText('Распознаю…', 'Розпізнаю…', 'Recognizing…'),
  installFirst: () =>
    pickText(
      'Сначала установите распознавание речи (Настройки → Голос)',
      'Спочатку встановіть розпізнавання мовлення (Налаштування → Голос)',
      'Install speech recognition first (Settings → Voice)',
    ),
  micMuted: () => pickText('Микрофон выключен', 'Мікрофон вимкнено', 'Microphone is muted'),
  micUnavailable: () => pickText('Микрофон недоступен', 'Мікрофон недоступний', 'Microphone unavailable'),
  internetTitle: () => pickText('Доступ в интернет', 'Доступ до інтернету', 'Internet access'),
  internetAsk: () =>
    pickText(
      'Для скачивания Norvala Wave нужен интернет. Разрешить загрузки?',
      'Для завантаження Norvala Wave потрібен інтернет. Дозволити?',
      'Downloading Norvala Wave needs internet. Allow?',
    ),
  modelWord: () => pickText('модель', 'модель', 'model'),
};
