// The knowledge screen's own texts, each as Russian, Ukrainian and English.
import { textTable, type TextTriple } from '../../i18n';

const KnowledgeTexts = {
  intro: [
    'Выбранные файлы индексируются локально. Включите в чате — ИИ будет отвечать с опорой на них.',
    'Вибрані файли індексуються локально. Увімкніть у чаті — ШІ відповідатиме з опорою на них.',
    'Selected files are indexed locally. Enable in chat to ground answers in them.',
  ],
  needsCache: ['Требуется модуль Norvala Cache', 'Потрібен модуль Norvala Cache', 'Requires the Norvala Cache module'],
  addFiles: ['Добавить файлы', 'Додати файли', 'Add files'],
  chunksAdded: ['Добавлено фрагментов: ', 'Додано фрагментів: ', 'Chunks added: '],
  empty: ['База знаний пуста', 'База знань порожня', 'Knowledge base is empty'],
  testSearch: ['Проверить поиск', 'Перевірити пошук', 'Test search'],
} satisfies Record<string, TextTriple>;

export type KnowledgeTextKey = keyof typeof KnowledgeTexts;

export const knowledgeText = textTable(KnowledgeTexts);
