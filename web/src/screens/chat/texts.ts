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
} satisfies Record<string, TextTriple>;

export const chatText = textTable(ChatTexts);
