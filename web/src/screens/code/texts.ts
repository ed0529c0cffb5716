// The code workspace's and the project agent's own texts, each as Russian, Ukrainian and English.
import { textTable, type TextTriple } from '../../i18n';

const CodeTexts = {
  title: ['Код', 'Код', 'Code'],
  heroText: [
    'Откройте папку проекта — Norvala будет читать, писать и запускать код вместе с вами. Любое изменение файла вы видите и подтверждаете.',
    'Відкрийте теку проєкту — Norvala читатиме, писатиме й запускатиме код разом з вами.',
    'Open a project folder — Norvala reads, writes and runs code with you. You review every change.',
  ],
  openProject: ['Открыть папку проекта', 'Відкрити теку проєкту', 'Open project folder'],
  newFile: ['Новый файл', 'Новий файл', 'New file'],
  newFolder: ['Новая папка', 'Нова тека', 'New folder'],
  openOther: ['Открыть другую папку', 'Відкрити іншу теку', 'Open another folder'],
  newFilePath: ['Путь нового файла', 'Шлях нового файлу', 'New file path'],
  newFolderPath: ['Путь новой папки', 'Шлях нової теки', 'New folder path'],
  save: ['Сохранить (Ctrl+S)', 'Зберегти (Ctrl+S)', 'Save (Ctrl+S)'],
  versions: ['Версии файла', 'Версії файлу', 'File versions'],
  noVersions: ['Сохранённых версий пока нет', 'Збережених версій поки немає', 'No saved versions yet'],
  compare: ['Сравнить', 'Порівняти', 'Compare'],
  restore: ['Восстановить', 'Відновити', 'Restore'],
  diffTitle: ['Отличия от текущего', 'Відмінності від поточного', 'Diff vs current'],
  noDiff: ['Нет отличий', 'Немає відмінностей', 'No differences'],
  restoreQuestion: ['Восстановить эту версию?', 'Відновити цю версію?', 'Restore this version?'],
  sitePreview: ['Предпросмотр сайта', 'Попередній перегляд сайту', 'Site preview'],
  buildTip: ['Сборка / запуск: ', 'Збірка / запуск: ', 'Build / run: '],
  commitMessage: ['Сообщение коммита', 'Повідомлення коміту', 'Commit message'],
  terminal: ['Терминал', 'Термінал', 'Terminal'],
  pickFile: [
    'Выберите файл слева или попросите ИИ создать проект',
    'Виберіть файл ліворуч або попросіть ШІ створити проєкт',
    'Pick a file or ask the AI to create a project',
  ],
  terminalEmpty: [
    'Терминал: команды выполняются в папке проекта',
    'Термінал: команди виконуються в теці проєкту',
    'Terminal: commands run in the project folder',
  ],
  terminalInput: [
    'npm run dev, python3 main.py, git status…',
    'npm run dev, python3 main.py, git status…',
    'npm run dev, python3 main.py, git status…',
  ],
  run: ['Выполнить', 'Виконати', 'Run'],
  clear: ['Очистить', 'Очистити', 'Clear'],
  preview: ['Предпросмотр', 'Попередній перегляд', 'Preview'],
  reload: ['Обновить', 'Оновити', 'Reload'],
  close: ['Закрыть', 'Закрити', 'Close'],
  newConversation: ['Новый разговор', 'Нова розмова', 'New conversation'],
  whatToDo: ['Что сделать в проекте?', 'Що зробити в проєкті?', 'What should we build?'],
  fixFindings: ['Исправить найденное', 'Виправити знайдене', 'Fix the findings'],
  reviewing: [
    'Вторая модель проверяет изменения…',
    'Друга модель перевіряє зміни…',
    'A second model is reviewing the changes…',
  ],
  taskPlaceholder: ['Опишите задачу для проекта…', 'Опишіть завдання для проєкту…', 'Describe a task for the project…'],
  doubleCheck: ['Двойная проверка', 'Подвійна перевірка', 'Double check'],
  doubleCheckTip: [
    'После изменений вторая модель проверяет код',
    'Після змін друга модель перевіряє код',
    'After changes a second model checks the code',
  ],
  send: ['Отправить', 'Надіслати', 'Send'],
  stop: ['Остановить', 'Зупинити', 'Stop'],
} satisfies Record<string, TextTriple>;

export type CodeTextKey = keyof typeof CodeTexts;

export const codeText = textTable(CodeTexts);
