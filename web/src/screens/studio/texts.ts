// The studio's own texts, each as Russian, Ukrainian and English.
import { textTable, type TextTriple } from '../../i18n';

const StudioTexts = {
  subtitle: [
    'Творческое пространство Norvala. Всё создаётся на вашем компьютере.',
    "Творчий простір Norvala. Усе створюється на вашому комп'ютері.",
    'Norvala creative space. Everything is made on your PC.',
  ],
  internetTitle: ['Доступ в интернет', 'Доступ до інтернету', 'Internet access'],
  internetText: [
    'Для скачивания движка и модели нужен интернет. Разрешить загрузки?',
    'Для завантаження рушія й моделі потрібен інтернет. Дозволити?',
    'Downloading the engine and model needs internet. Allow?',
  ],
  installHeading: ['Установите Norvala Render', 'Встановіть Norvala Render', 'Install Norvala Render'],
  installNote: [
    'Движок stable-diffusion.cpp (MIT) + модель изображений. Vulkan — для видеокарт NVIDIA/AMD/Intel (быстро), CPU — без видеокарты (медленно: минуты на картинку).',
    'Рушій stable-diffusion.cpp (MIT) + модель зображень. Vulkan — для відеокарт NVIDIA/AMD/Intel (швидко), CPU — без відеокарти (повільно: хвилини на зображення).',
    'stable-diffusion.cpp engine (MIT) + an image model. Vulkan for NVIDIA/AMD/Intel GPUs (fast), CPU without a GPU (slow).',
  ],
  turboNote: ['быстро, 1–4 шага', 'швидко, 1–4 кроки', 'fast, 1–4 steps'],
  sd15Note: ['классика, 20 шагов', 'класика, 20 кроків', 'classic, 20 steps'],
  renderInstalled: ['Norvala Render установлен', 'Norvala Render встановлено', 'Norvala Render installed'],
  ownModel: ['Своя модель…', 'Своя модель…', 'Own model…'],
  copyInto: ['Скопируйте файл в папку: ', 'Скопіюйте файл у теку: ', 'Copy the file into: '],
  pickPhoto: ['Выбрать фото', 'Вибрати фото', 'Pick photo'],
  editPlaceholder: ['Что изменить: «сделай в стиле аниме», «зимний пейзаж»…', 'Що змінити…', 'What to change…'],
  iconPlaceholder: ['Например: «огненный меч», «зелье здоровья»', 'Наприклад: «вогняний меч»', 'E.g. “fire sword”, “health potion”'],
  imagePlaceholder: ['Опишите картинку (лучше на английском)', 'Опишіть зображення (краще англійською)', 'Describe the image'],
  negativePlaceholder: ['Чего не должно быть', 'Чого не має бути', 'Negative prompt'],
  steps: ['Шаги', 'Кроки', 'Steps'],
  strength: ['Сила изменения', 'Сила зміни', 'Strength'],
  pixelSize: ['Размер', 'Розмір', 'Size'],
  pixelColors: ['Цветов', 'Кольорів', 'Colors'],
  repixelate: ['Перепикселизировать', 'Перепікселізувати', 'Re-pixelate'],
  pixelateOwn: ['Пикселизировать своё фото', 'Пікселізувати своє фото', 'Pixelate own photo'],
  generating: ['Генерация… ', 'Генерація… ', 'Generating… '],
  resultHere: ['Здесь появится результат', "Тут з'явиться результат", 'Result appears here'],
  generate: ['Создать', 'Створити', 'Generate'],
  stop: ['Стоп', 'Стоп', 'Stop'],
  upscalerNote: [
    'Real-ESRGAN (BSD-3) — увеличение ×2/×4 с восстановлением деталей. Нужна видеокарта с Vulkan. ~45 МБ.',
    'Real-ESRGAN (BSD-3) — збільшення ×2/×4. Потрібна відеокарта з Vulkan.',
    'Real-ESRGAN (BSD-3) — ×2/×4 upscaling. Needs a Vulkan GPU.',
  ],
  pickImage: ['Выбрать изображение', 'Вибрати зображення', 'Pick image'],
  anime: ['Аниме/рисунок', 'Аніме/малюнок', 'Anime/art'],
  upscale: ['Улучшить', 'Покращити', 'Upscale'],
  saved: ['Сохранено: ', 'Збережено: ', 'Saved: '],
  meshNote: [
    'Модель описывает объект из 3D-примитивов, движок Norvala Mesh строит сцену. Экспорт в GLB (Blender, Unity, Godot) и OBJ. Подходит для прототипов, ассетов в стиле low-poly и игровых заготовок.',
    "Модель описує об'єкт із 3D-примітивів, рушій Norvala Mesh будує сцену. Експорт у GLB (Blender, Unity, Godot) та OBJ. Підходить для прототипів, асетів у стилі low-poly та ігрових заготовок.",
    'The model describes the object from 3D primitives; Norvala Mesh builds it. Export to GLB and OBJ.',
  ],
  meshPlaceholder: [
    'Например: «низкополигональный домик с трубой», «меч»',
    'Наприклад: «низькополігональний будиночок із трубою», «меч»',
    'E.g. “low-poly house with chimney”',
  ],
  createMesh: ['Создать 3D', 'Створити 3D', 'Create 3D'],
  primitives: ['примитивов', 'примітивів', 'primitives'],
  model: ['модель', 'модель', 'model'],
  motionNote: [
    'Модель придумывает ключевые кадры, движок Norvala Motion рисует 2D-анимацию и записывает видео WebM.',
    'Модель вигадує ключові кадри, рушій Norvala Motion малює 2D-анімацію та записує відео WebM.',
    'The model writes keyframes; Norvala Motion draws the 2D animation and records WebM.',
  ],
  motionPlaceholder: [
    'Например: «логотип Norvala появляется и вращается», «прыгающий мяч»',
    "Наприклад: «логотип Norvala з'являється й обертається», «м'яч, що стрибає»",
    'E.g. “bouncing ball”',
  ],
  createMotion: ['Создать анимацию', 'Створити анімацію', 'Create animation'],
  recording: ['Запись…', 'Запис…', 'Recording…'],
  shapes: ['фигур', 'фігур', 'shapes'],
  soundNote: [
    'Модель пишет партитуру или параметры синтезатора, движок Norvala Audio синтезирует звук. Экспорт в WAV. Хорошо для игровых эффектов (прыжок, выстрел, монетка) и коротких мелодий.',
    'Модель пише партитуру або параметри синтезатора, рушій Norvala Audio синтезує звук. Експорт у WAV. Добре для ігрових ефектів (стрибок, постріл, монетка) і коротких мелодій.',
    'The model writes a score or synth parameters; Norvala Audio synthesizes it. Export to WAV.',
  ],
  soundPlaceholder: [
    'Например: «звук подбора монетки», «весёлая мелодия для меню игры»',
    'Наприклад: «звук підбирання монетки», «весела мелодія для меню гри»',
    'E.g. “coin pickup sound”',
  ],
  createSound: ['Создать звук', 'Створити звук', 'Create sound'],
  music: ['Музыка', 'Музика', 'Music'],
  soundEffect: ['Звуковой эффект', 'Звуковий ефект', 'Sound effect'],
  installingModel: ['модель', 'модель', 'model'],
  installingEngine: ['движок', 'рушій', 'engine'],
} satisfies Record<string, TextTriple>;

export type StudioTextKey = keyof typeof StudioTexts;

export const studioText = textTable(StudioTexts);
