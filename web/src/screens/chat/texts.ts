// The chat screen's own texts, each as Russian, Ukrainian and English.
import { textTable, type TextTriple } from '../../i18n';

const ChatTexts = {
  imagesDocuments: ['Изображения и документы', 'Зображення й документи', 'Images & documents'],
  whatIsOnMy: [
    'Что изображено на экране? Помоги разобраться.',
    'Що зображено на екрані? Допоможи розібратися.',
    'What is on my screen? Help me with it.',
  ],
  screenshotSaved: ['Скриншот сохранён: ', 'Знімок збережено: ', 'Screenshot saved: '],
  numberLocale: ['ru', 'uk', 'en'],
  prompts: ['промпты', 'промпти', 'prompts'],
  enableAccessInSettings: [
    'включите доступ в Настройках',
    'увімкніть доступ у Налаштуваннях',
    'enable access in Settings',
  ],
  whatWasWrongHow: [
    'Что не так? Как сделать лучше (необязательно)',
    'Що не так? Як зробити краще (необов\'язково)',
    'What was wrong? How to improve (optional)',
  ],
  showFile: ['Показать файл', 'Показати файл', 'Show file'],
  goodAnswer: ['Хороший ответ', 'Гарна відповідь', 'Good answer'],
  badAnswerTheModel: [
    'Плохой ответ — модель учтёт',
    'Погана відповідь — модель врахує',
    'Bad answer — the model will learn',
  ],
  regenerate: ['Повторить', 'Повторити', 'Regenerate'],
  document: ['Документ', 'Документ', 'Document'],
  imageDescriptionByNorvala: [
    'Описание изображения от Norvala Pixel',
    'Опис зображення від Norvala Pixel',
    'Image description by Norvala Pixel',
  ],
  whatIsInThe: ['Что на изображении?', 'Що на зображенні?', 'What is in the image?'],
  stopped: ['остановлено', 'зупинено', 'stopped'],
  singleModel: ['Отдельная модель', 'Окрема модель', 'Single model'],
  modelChosenPerTask: [
    'модель выбирается под каждую задачу',
    'модель обирається під кожну задачу',
    'model chosen per task',
  ],
  serverUnreachableLocalNorvala: [
    'Нет связи с сервером — отвечает локальная Norvala Bit',
    'Немає зв\'язку з сервером — відповідає локальна Norvala Bit',
    'Server unreachable — local Norvala Bit answers',
  ],
  norvalaPixelIsReading: [
    'Norvala Pixel изучает изображение…',
    'Norvala Pixel вивчає зображення…',
    'Norvala Pixel is reading the image…',
  ],
  norvalaCloudUnreachableLocal: [
    'Сервер Norvala Cloud недоступен. Следующие 2 минуты отвечает локальная Bit — повторите вопрос.',
    'Сервер Norvala Cloud недоступний. Наступні 2 хвилини відповідає локальна Bit — повторіть питання.',
    'Norvala Cloud unreachable. Local Bit answers for the next 2 minutes — ask again.',
  ],
  listening: ['Слушаю…', 'Слухаю…', 'Listening…'],
  suggestPalindrome: [
    'Напиши функцию на Python, которая проверяет, является ли строка палиндромом',
    'Напиши функцію на Python, яка перевіряє, чи є рядок паліндромом',
    'Write a Python function that checks if a string is a palindrome',
  ],
  suggestTranslation: [
    'Переведи на английский: «Завтра утром я поеду на вокзал встречать брата»',
    'Переклади англійською: «Завтра вранці я поїду на вокзал зустрічати брата»',
    'Translate into Ukrainian: "Tomorrow morning I will go to the station to meet my brother"',
  ],
  suggestSystemLoad: [
    'Какая сейчас загрузка процессора и памяти?',
    'Яке зараз навантаження процесора й пам\'яті?',
    'What is my CPU and RAM usage right now?',
  ],
  suggestNeuralNetworks: [
    'Объясни простыми словами, как работают нейросети',
    'Поясни простими словами, як працюють нейромережі',
    'Explain simply how neural networks work',
  ],
  modeAutoHint: ['Режим выбирается по задаче', 'Режим обирається за задачею', 'Mode picked per task'],
  modeInstantHint: ['Мгновенно, без рассуждений', 'Миттєво, без міркувань', 'Instant, no reasoning'],
  modeBalancedHint: ['Баланс скорости и качества', 'Баланс швидкості та якості', 'Speed/quality balance'],
  modeThinkingHint: ['Модель рассуждает перед ответом', 'Модель міркує перед відповіддю', 'Reasons before answering'],
  modeDeepHint: [
    'Самая сильная модель + длинный контекст + проверка ответа',
    'Найсильніша модель + довгий контекст + перевірка',
    'Strongest model + long context + self-check',
  ],
  modeAgentHint: [
    'Выполнение задач через инструменты (до 15 шагов)',
    'Виконання задач через інструменти (до 15 кроків)',
    'Executes tasks via tools (up to 15 steps)',
  ],
} satisfies Record<string, TextTriple>;

export type ChatTextKey = keyof typeof ChatTexts;
export const chatText = textTable(ChatTexts);
