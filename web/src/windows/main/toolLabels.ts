// The badge of a tool confirmation: the tools that ask before they act, by name.
import { textTable, type TextTriple } from '../../i18n';

const ToolLabels = {
  run_command: ['Выполнить команду', 'Виконати команду', 'Run command'],
  delete_path: ['Удалить файл/папку', 'Видалити файл/теку', 'Delete file/folder'],
  take_screenshot: ['Снимок экрана', 'Знімок екрана', 'Screenshot'],
  screen_ocr: ['Чтение текста с экрана', 'Читання тексту з екрана', 'Read screen text'],
  run_scenario: ['Запуск сценария', 'Запуск сценарію', 'Run scenario'],
  create_document: ['Запись файла', 'Запис файлу', 'Write file'],
  create_folder: ['Создание папки', 'Створення теки', 'Create folder'],
  code_write: ['Изменение файла проекта', 'Зміна файлу проєкту', 'Project file change'],
  code_run: ['Команда в проекте', 'Команда в проєкті', 'Project command'],
  run_code: ['Запуск кода для проверки', 'Запуск коду для перевірки', 'Run code to test'],
  operator_plan: ['План Оператора', 'План Оператора', 'Operator plan'],
  operator_action: ['Действие Оператора', 'Дія Оператора', 'Operator action'],
  operator_keys: ['Нажатие клавиш', 'Натискання клавіш', 'Key press'],
} satisfies Record<string, TextTriple>;

const toolText = textTable(ToolLabels);
const hasLabel = (tool: string): tool is keyof typeof ToolLabels => Object.hasOwn(ToolLabels, tool);

/** Any other tool shows its own name. */
export function toolLabel(tool: string): string {
  return hasLabel(tool) ? toolText(tool) : tool;
}
