// The vision screen's own texts, each as Russian, Ukrainian and English.
import { pickText, type TextTriple } from '../../i18n';

const VisionTexts = {
  modelRow: ['Модель со зрением', 'Модель із зором', 'Vision model'],
  auto: ['Авто', 'Авто', 'Auto'],
  noVisionModel: [
    'не установлена — скачайте qwen3-vl, gemma3 или qwen2.5vl в «Моделях» (OCR и перевод экрана работают и без неё)',
    'не встановлено — завантажте qwen3-vl, gemma3 або qwen2.5vl у «Моделях» (OCR і переклад екрана працюють і без неї)',
    'none installed — get qwen3-vl, gemma3 or qwen2.5vl in Models (OCR and screen translation work without it)',
  ],
  tabScreen: ['Экран', 'Екран', 'Screen'],
  tabCamera: ['Камера', 'Камера', 'Camera'],
  tabMedia: ['Фото и видео', 'Фото й відео', 'Images & video'],
  tabTranslate: ['Перевод поверх', 'Переклад поверх', 'Overlay translate'],
  permissionTitle: ['Разрешить?', 'Дозволити?', 'Allow?'],
  screenPermission: [
    'Захват экрана выключен. Включите, чтобы ИИ мог видеть экран.',
    'Захоплення екрана вимкнено. Увімкніть, щоб ШІ бачив екран.',
    'Screen capture is off. Enable it so the AI can see the screen.',
  ],
  screenPrompt: [
    'Что на экране? Если есть ошибка — объясни и подскажи, как исправить.',
    'Що на екрані? Якщо є помилка — поясни й підкажи, як виправити.',
    "What's on screen? If there's an error, explain and suggest a fix.",
  ],
  analyse: ['Проанализировать экран', 'Проаналізувати екран', 'Analyze screen'],
  liveOff: ['Живой анализ', 'Живий аналіз', 'Live analysis'],
  liveOn: ['Остановить живой анализ', 'Зупинити живий аналіз', 'Stop live analysis'],
  every: ['каждые', 'кожні', 'every'],
  secondsUnit: ['с', 'с', 's'],
  hideSwitch: ['Скрывать Norvala при снимке', 'Ховати Norvala під час знімка', 'Hide Norvala while capturing'],
  findHeading: ['Найти и подсветить на экране', 'Знайти й підсвітити на екрані', 'Find & highlight on screen'],
  findField: [
    'Например: «Сохранить», «кнопка отправки», «настройки звука»',
    'Наприклад: «Зберегти», «кнопка надсилання», «налаштування звуку»',
    'E.g. “Save”, “send button”, “sound settings”',
  ],
  findButton: ['Подсветить', 'Підсвітити', 'Highlight'],
  found: ['Найдено: ', 'Знайдено: ', 'Found: '],
  notFound: ['Не найдено', 'Не знайдено', 'Not found'],
  findNote: [
    'Поиск по тексту на экране (OCR tesseract). Для описаний («кнопка отправки») модель выбирает подходящий элемент.',
    'Пошук за текстом на екрані (OCR tesseract). Для описів («кнопка надсилання») модель вибирає відповідний елемент.',
    'Searches on-screen text (tesseract OCR). For descriptions, the model picks the matching element.',
  ],
  cameraPermission: [
    'Веб-камера выключена. Включите, чтобы показывать ИИ предметы и документы.',
    'Веб-камеру вимкнено. Увімкніть, щоб показувати ШІ предмети й документи.',
    'Webcam is off. Enable it to show objects and documents to the AI.',
  ],
  cameraOn: ['Включить камеру', 'Увімкнути камеру', 'Turn on camera'],
  cameraOff: ['Выключить камеру', 'Вимкнути камеру', 'Turn off camera'],
  cameraError: ['Камера недоступна: ', 'Камера недоступна: ', 'Camera unavailable: '],
  cameraPrompt: ['Что ты видишь?', 'Що ти бачиш?', 'What do you see?'],
  ask: ['Спросить', 'Запитати', 'Ask'],
  mediaPrompt: ['Опиши, что происходит.', 'Опиши, що відбувається.', 'Describe what happens.'],
  openFile: ['Открыть изображение или видео', 'Відкрити зображення чи відео', 'Open image or video'],
  dialogFilter: ['Изображения и видео', 'Зображення й відео', 'Images & video'],
  videoNotLoaded: [
    'Видео не загружено (поддерживаются MP4/H.264, WebM)',
    'Відео не завантажено (підтримуються MP4/H.264, WebM)',
    'Video not loaded (MP4/H.264, WebM supported)',
  ],
  framesPhrase: [
    'кадров по порядку из видео длительностью',
    'кадрів по порядку з відео тривалістю',
    'frames in order from a video of',
  ],
  frameCount: ['кадров', 'кадрів', 'frames'],
  analyseVideo: ['Анализ видео', 'Аналіз відео', 'Analyze video'],
  analyseImage: ['Анализ', 'Аналіз', 'Analyze'],
  extractText: ['Распознать текст', 'Розпізнати текст', 'Extract text'],
  toChat: ['В чат', 'До чату', 'To chat'],
  translatePermission: [
    'Для перевода поверх приложений нужен захват экрана.',
    'Для перекладу поверх застосунків потрібне захоплення екрана.',
    'Overlay translation needs screen capture.',
  ],
  translateNote: [
    'Распознаёт текст на экране и показывает перевод прямо поверх приложений и игр. Горячая клавиша: Ctrl+Alt+O (повторно — убрать). Игры должны быть в оконном или безрамочном режиме: поверх эксклюзивного полноэкранного режима окна не отображаются.',
    'Розпізнає текст на екрані й показує переклад просто поверх застосунків та ігор. Гаряча клавіша: Ctrl+Alt+O (повторно — прибрати). Ігри мають бути у віконному або безрамковому режимі.',
    'Recognizes on-screen text and shows the translation on top of apps and games. Hotkey: Ctrl+Alt+O (again to remove). Games must run windowed or borderless.',
  ],
  translateButton: ['Перевести экран', 'Перекласти екран', 'Translate screen'],
  translated: ['Переведено строк: ', 'Перекладено рядків: ', 'Lines translated: '],
  removeTranslation: ['Убрать перевод', 'Прибрати переклад', 'Remove translation'],
} satisfies Record<string, TextTriple>;

export function visionText(key: keyof typeof VisionTexts): string {
  return pickText(...VisionTexts[key]);
}
