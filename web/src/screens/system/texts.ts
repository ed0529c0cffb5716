// The system screen's own texts, each as Russian, Ukrainian and English.
import { textTable, type TextTriple } from '../../i18n';
import { OS_NAME, SHELL_NAME } from '../../i18n/platform';

const SystemTexts = {
  state: ['Состояние', 'Стан', 'State'],
  log: ['Журнал', 'Журнал', 'Log'],
  threads: ['потоков', 'потоків', 'threads'],
  disabledInPowerSaving: [
    'Отключено в энергосберегающем режиме',
    'Вимкнено в енергоощадному режимі',
    'Disabled in power-saving mode',
  ],
  noData: ['нет данных', 'немає даних', 'no data'],
  dataWillAppearIn: [
    'Данные появятся через несколько секунд',
    "Дані з'являться за кілька секунд",
    'Data will appear in a few seconds',
  ],
  cpu: ['Процессор', 'Процесор', 'CPU'],
  gpu: ['Видеокарта', 'Відеокарта', 'GPU'],
  ram: ['Оперативная память', "Оперативна пам'ять", 'RAM'],
  loadedModels: ['Модели в памяти', "Моделі в пам'яті", 'Loaded models'],
  noModelsLoadedIdle: [
    'Нет загруженных моделей. Неиспользуемые модели выгружаются автоматически через',
    'Немає завантажених моделей. Невикористані моделі вивантажуються автоматично через',
    'No models loaded. Idle models unload automatically after',
  ],
  diagnostics: ['Диагностика', 'Діагностика', 'Diagnostics'],
  scenarioName: ['Название сценария', 'Назва сценарію', 'Scenario name'],
  description: ['Описание', 'Опис', 'Description'],
  pcControl: ['Управление компьютером', "Керування комп'ютером", 'PC control'],
  volume: ['Громкость', 'Гучність', 'Volume'],
  launchAppOrGame: ['Запуск программы или игры', 'Запуск програми чи гри', 'Launch app or game'],
  screen: ['Экран', 'Екран', 'Screen'],
  saved: ['Скриншот сохранён: ', 'Знімок збережено: ', 'Saved: '],
  screenshot: ['Скриншот', 'Знімок', 'Screenshot'],
  readTextOcr: ['Распознать текст', 'Розпізнати текст', 'Read text (OCR)'],
  errors24h: ['Ошибки за сутки', 'Помилки за добу', 'Errors (24h)'],
  analyzeWithAi: ['Разобрать с ИИ', 'Розібрати з ШІ', 'Analyze with AI'],
  toChat: ['В чат', 'До чату', 'To chat'],
  automationScenarios: ['Сценарии автоматизации', 'Сценарії автоматизації', 'Automation scenarios'],
  newScenario: ['Новый сценарий', 'Новий сценарій', 'New scenario'],
  diagnoseInstruction: [
    `Проанализируй ошибки ${OS_NAME} и состояние системы. Объясни простыми словами, что важно, что можно игнорировать, и как исправить проблемы пошагово.`,
    `Проаналізуй помилки ${OS_NAME} і стан системи. Поясни простими словами, що важливо, що можна ігнорувати, і як виправити проблеми покроково.`,
    `Analyze these ${OS_NAME} errors and system state. Explain what matters, what can be ignored and how to fix issues step by step.`,
  ],
  osDiagnostics: [`Диагностика ${OS_NAME}`, `Діагностика ${OS_NAME}`, `${OS_NAME} diagnostics`],
  scenariosHint: [
    `Скрипты ${SHELL_NAME}, которые можно запускать кнопкой или попросить ИИ: «запусти сценарий Утро». Каждый запуск требует подтверждения.`,
    `Скрипти ${SHELL_NAME}, які можна запускати кнопкою або попросити ШІ: «запусти сценарій Ранок». Кожен запуск потребує підтвердження.`,
    `${SHELL_NAME} scripts you can run with a button or ask the AI: “run scenario Morning”. Every run requires confirmation.`,
  ],
} satisfies Record<string, TextTriple>;

export const systemText = textTable(SystemTexts);
