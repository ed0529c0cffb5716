// The main window's own texts (its frame, chat list and dialogs), each as Russian, Ukrainian and
// English.
import { textTable, type TextTriple } from '../../i18n';

const MainTexts = {
  chatMode: ['Чат', 'Чат', 'Chat'],
  codeMode: ['Код', 'Код', 'Code'],
  found: ['Найдено', 'Знайдено', 'Found'],
  nothingFound: ['Ничего не найдено', 'Нічого не знайдено', 'Nothing found'],
  chatsKept: ['Чаты останутся без проекта.', 'Чати залишаться без проєкту.', 'Chats will be kept.'],
  adminUnrestricted: [
    'Режим администратора без ограничений',
    'Режим адміністратора без обмежень',
    'Unrestricted administrator mode',
  ],
  settingsLoadFailed: [
    'Не удалось загрузить настройки: ',
    'Не вдалося завантажити налаштування: ',
    'Could not load the settings: ',
  ],
  reviewToolAction: [
    'ИИ запрашивает это действие. Проверьте его перед разрешением.',
    'ШІ запитує цю дію. Перевірте її перед дозволом.',
    'The AI requests this action. Review it before allowing.',
  ],
} satisfies Record<string, TextTriple>;

export const mainText = textTable(MainTexts);
