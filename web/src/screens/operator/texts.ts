// The operator screen's own texts and example tasks, each as Russian, Ukrainian and English.
import { pickText, textTable, type TextTriple } from '../../i18n';
import { OS_NAME } from '../../i18n/platform';

const OperatorTexts = {
  subLine: [
    'ИИ управляет мышью и клавиатурой: открывает программы, переключает окна, заполняет формы, работает с файлами. Сначала показывает план — вы его утверждаете.',
    'ШІ керує мишею та клавіатурою: відкриває програми, перемикає вікна, заповнює форми, працює з файлами. Спершу показує план — ви його затверджуєте.',
    'The AI controls mouse and keyboard: opens apps, switches windows, fills forms, works with files. It shows a plan first — you approve it.',
  ],
  permissionCard: [
    'Нужны разрешения: «Управление компьютером» и «Захват экрана».',
    "Потрібні дозволи: «Керування комп'ютером» і «Захоплення екрана».",
    'Requires “PC control” and “Screen capture” permissions.',
  ],
  confirmTitle: ['Разрешить?', 'Дозволити?', 'Allow?'],
  confirmText: [
    'ИИ сможет видеть экран и управлять мышью и клавиатурой во время задач Оператора. Каждую задачу вы утверждаете отдельно.',
    'ШІ зможе бачити екран і керувати мишею та клавіатурою під час задач Оператора. Кожну задачу ви затверджуєте окремо.',
    'The AI will see the screen and control mouse/keyboard during Operator tasks. You approve each task.',
  ],
  taskPlaceholder: ['Опишите задачу…', 'Опишіть задачу…', 'Describe the task…'],
  noToolModels: ['Нет моделей с инструментами', 'Немає моделей з інструментами', 'No tool-capable models'],
  confirmAll: ['Подтверждать каждое действие', 'Підтверджувати кожну дію', 'Confirm every action'],
  emergencyStop: ['ЭКСТРЕННАЯ ОСТАНОВКА', 'ЕКСТРЕНА ЗУПИНКА', 'EMERGENCY STOP'],
  needToolModel: [
    'Нужна модель с поддержкой инструментов. Лучше всего: qwen3-vl (видит экран) или qwen3.',
    'Потрібна модель з підтримкою інструментів. Найкраще: qwen3-vl (бачить екран) або qwen3.',
    'Needs a tool-capable model. Best: qwen3-vl (sees the screen) or qwen3.',
  ],
  hint: [
    'Остановка: Ctrl+Alt+Q, кнопка «Стоп» на острове или курсор в левый верхний угол экрана. Модели без зрения находят кнопки по тексту (OCR tesseract).',
    'Зупинка: Ctrl+Alt+Q, кнопка «Стоп» на острові або курсор у лівий верхній кут екрана. Моделі без зору знаходять кнопки за текстом (OCR tesseract).',
    'Stop: Ctrl+Alt+Q, the island Stop button, or move the cursor to the top-left corner. Models without vision find buttons by text (tesseract OCR).',
  ],
  plan: ['План', 'План', 'Plan'],
  actions: ['Действия', 'Дії', 'Actions'],
  outcome: ['Итог', 'Підсумок', 'Result'],
  history: ['История операций', 'Історія операцій', 'Operation history'],
  clearConfirm: ['Очистить историю?', 'Очистити історію?', 'Clear history?'],
  emptyHistory: ['Пока пусто', 'Поки порожньо', 'Empty'],
  repeat: ['Повторить задачу', 'Повторити задачу', 'Repeat task'],
} satisfies Record<string, TextTriple>;

export const operatorText = textTable(OperatorTexts);

const ExampleTasks: TextTriple[] = [
  [
    'Открой текстовый редактор и напиши список покупок: хлеб, молоко, яйца. Сохрани его на рабочий стол как покупки.txt',
    'Відкрий текстовий редактор і напиши список покупок: хліб, молоко, яйця. Збережи на робочий стіл як покупки.txt',
    'Open a text editor, write a shopping list: bread, milk, eggs. Save it to the desktop as shopping.txt',
  ],
  [
    'Создай в Документах проект сайта «my-site» с файлами index.html, style.css и script.js',
    'Створи в Документах проєкт сайту «my-site» з файлами index.html, style.css і script.js',
    'Create a website project “my-site” in Documents with index.html, style.css and script.js',
  ],
  [
    `Открой системные настройки ${OS_NAME} и найди раздел обновлений`,
    `Відкрий системні налаштування ${OS_NAME} і знайди розділ оновлень`,
    `Open the ${OS_NAME} system settings and find the updates section`,
  ],
];

/** The example tasks in the interface language. */
export function exampleTasks(): string[] {
  return ExampleTasks.map((triple) => pickText(...triple));
}
