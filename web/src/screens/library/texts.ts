// The library screen's own texts, each as Russian, Ukrainian and English.
import { textTable, type TextTriple } from '../../i18n';

const LibraryTexts = {
  prompts: ['Промпты', 'Промпти', 'Prompts'],
  agents: ['Агенты', 'Агенти', 'Agents'],
  promptTip: [
    'Подсказка: в чате начните сообщение с «/», чтобы выбрать промпт.',
    'Підказка: у чаті почніть повідомлення з «/», щоб вибрати промпт.',
    'Tip: type “/” in chat to pick a prompt.',
  ],
  use: ['Использовать', 'Використати', 'Use'],
  newPrompt: ['Новый промпт', 'Новий промпт', 'New prompt'],
  promptTitle: ['Название', 'Назва', 'Title'],
  promptText: ['Текст промпта', 'Текст промпту', 'Prompt text'],
  category: ['Категория', 'Категорія', 'Category'],
  chat: ['Чат', 'Чат', 'Chat'],
  newAgent: ['Новый агент', 'Новий агент', 'New agent'],
  icon: ['Иконка', 'Іконка', 'Icon'],
  name: ['Имя', "Ім'я", 'Name'],
  description: ['Описание', 'Опис', 'Description'],
  instructions: ['Инструкции (системный промпт)', 'Інструкції (системний промпт)', 'Instructions (system prompt)'],
  model: ['Модель', 'Модель', 'Model'],
  sameAsChat: ['Как в чате', 'Як у чаті', 'Same as chat'],
} satisfies Record<string, TextTriple>;

export type LibraryTextKey = keyof typeof LibraryTexts;

export const libraryText = textTable(LibraryTexts);
