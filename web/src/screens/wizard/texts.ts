// The wizard screen's own texts, each as Russian, Ukrainian and English.
import { textTable, type TextTriple } from '../../i18n';

const WizardTexts = {
  aPersonalAiThat: [
    'Персональный ИИ, который работает на вашем компьютере. Без подписки, облака и регистрации.',
    "Персональний ШІ, який працює на вашому комп'ютері. Без підписки, хмари й реєстрації.",
    'A personal AI that runs on your computer. No subscription, cloud or sign-up.',
  ],
  detectingHardware: ['Определяю оборудование…', 'Визначаю обладнання…', 'Detecting hardware…'],
  availableForModels: ['Доступно для моделей', 'Доступно для моделей', 'Available for models'],
  gpu: ['видеокарта', 'відеокарта', 'GPU'],
  cpu: ['процессор', 'процесор', 'CPU'],
  recommendedModels: ['Рекомендуемые модели', 'Рекомендовані моделі', 'Recommended models'],
  belowMinimumRequirementsIt: [
    'Компьютер ниже минимальных требований. Работа возможна, но с самыми маленькими моделями.',
    "Комп'ютер нижче мінімальних вимог. Робота можлива, але з найменшими моделями.",
    'Below minimum requirements. It may work with the smallest models only.',
  ],
  allDataStaysOn: [
    'Все данные хранятся только на этом компьютере. Телеметрии нет. Выберите, что разрешить — это можно изменить в Настройках.',
    "Усі дані зберігаються лише на цьому комп'ютері. Телеметрії немає. Виберіть, що дозволити — це можна змінити в Налаштуваннях.",
    'All data stays on this computer. No telemetry. Choose what to allow — changeable later in Settings.',
  ],
  ollamaRunsModelsLlama: [
    'Ollama запускает модели (llama.cpp) на CPU и видеокартах NVIDIA / AMD / Intel. Бесплатно, открытый код.',
    'Ollama запускає моделі (llama.cpp) на CPU і відеокартах NVIDIA / AMD / Intel. Безкоштовно, відкритий код.',
    'Ollama runs models (llama.cpp) on CPU and NVIDIA / AMD / Intel GPUs. Free and open source.',
  ],
  isRunning: ['работает', 'працює', 'is running'],
  startOllamaFirstPrevious: [
    'Сначала запустите Ollama (предыдущий шаг)',
    'Спочатку запустіть Ollama (попередній крок)',
    'Start Ollama first (previous step)',
  ],
  thisSetMatchesYour: [
    'Набор подобран под ваш ПК. Norvala Auto сам выберет нужную модель для каждой задачи. Не хотите нагружать ПК? Скачайте только Bit, а потом подключите Norvala Cloud в разделе «Модели».',
    'Набір підібрано під ваш ПК. Не хочете навантажувати ПК? Завантажте лише Bit, а потім підключіть Norvala Cloud у розділі «Моделі».',
    "This set matches your PC. Don't want to load your PC? Get only Bit and connect Norvala Cloud in Models later.",
  ],
  heavy: ['тяжело для ПК', 'важко для ПК', 'heavy'],
  downloading: ['Скачивание…', 'Завантаження…', 'Downloading…'],
  downloadSelected: ['Скачать выбранные', 'Завантажити вибрані', 'Download selected'],
  allowInternetOnThe: [
    'Разрешите интернет на шаге «Конфиденциальность»',
    'Дозвольте інтернет на кроці «Конфіденційність»',
    'Allow internet on the Privacy step',
  ],
  offlineSpeechRecognitionNorvala: [
    'Распознавание речи без интернета — Norvala Wave (~150 МБ). Можно установить позже в Настройках.',
    'Розпізнавання мовлення без інтернету — Norvala Wave (~150 МБ). Можна встановити пізніше в Налаштуваннях.',
    'Offline speech recognition — Norvala Wave (~150 MB). You can install it later in Settings.',
  ],
  installSpeechRecognition: [
    'Установить распознавание речи',
    'Встановити розпізнавання мовлення',
    'Install speech recognition',
  ],
  allSet: ['Готово!', 'Готово!', 'All set!'],
  back: ['Назад', 'Назад', 'Back'],
  skip: ['Пропустить', 'Пропустити', 'Skip'],
  next: ['Далее', 'Далі', 'Next'],
  start: ['Начать', 'Почати', 'Start'],
  headingWelcome: ['Добро пожаловать в Norvala', 'Ласкаво просимо до Norvala', 'Welcome to Norvala'],
  headingCompatibility: ['Проверка совместимости', 'Перевірка сумісності', 'Compatibility check'],
  headingPrivacy: ['Конфиденциальность', 'Конфіденційність', 'Privacy'],
  headingEngine: ['Движок Ollama', 'Рушій Ollama', 'Ollama engine'],
  headingModels: ['Модели Norvala', 'Моделі Norvala', 'Norvala models'],
  headingVoice: ['Голос (необязательно)', "Голос (необов'язково)", 'Voice (optional)'],
  internetLabel: [
    'Интернет для загрузки моделей и компонентов',
    'Інтернет для завантаження моделей і компонентів',
    'Internet to download models and components',
  ],
  internetHint: [
    'Нужен один раз для установки. Ответы ИИ всегда локальные.',
    'Потрібен один раз для встановлення. Відповіді ШІ завжди локальні.',
    'Needed once for setup. AI answers are always local.',
  ],
  filesLabel: ['Доступ к файлам', 'Доступ до файлів', 'File access'],
  filesHint: [
    'Поиск и создание файлов по вашей просьбе. Удаление — только с подтверждением.',
    'Пошук і створення файлів на ваше прохання. Видалення — лише з підтвердженням.',
    'Search and create files on request. Deletion requires confirmation.',
  ],
  controlLabel: ['Управление компьютером', "Керування комп'ютером", 'PC control'],
  controlHint: [
    'Запуск программ, громкость, скриншоты, диагностика. Опасные действия — с подтверждением.',
    'Запуск програм, гучність, знімки екрана, діагностика. Небезпечні дії — з підтвердженням.',
    'Launch apps, volume, screenshots, diagnostics. Risky actions require confirmation.',
  ],
} satisfies Record<string, TextTriple>;

export type WizardTextKey = keyof typeof WizardTexts;
export const wizardText = textTable(WizardTexts);
