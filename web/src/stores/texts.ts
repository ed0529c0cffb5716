// The stores' own texts, each as Russian, Ukrainian and English.
import { textTable, type TextTriple } from '../i18n';

const StoreTexts = {
  settingsNotLoaded: [
    'Настройки не загрузились, изменения не сохраняются',
    'Налаштування не завантажилися, зміни не зберігаються',
    'Settings failed to load, changes are not saved',
  ],
} satisfies Record<string, TextTriple>;

export const storeText = textTable(StoreTexts);
