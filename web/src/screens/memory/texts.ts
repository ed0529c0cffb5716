// The memory screen's own texts, each as Russian, Ukrainian and English.
import { textTable, type TextTriple } from '../../i18n';

const MemoryTexts = {
  intro: [
    'Факты, которые ИИ помнит во всех чатах. Скажите в чате «запомни, что…» (нужна модель с поддержкой инструментов) или добавьте вручную. Хранится только на этом компьютере.',
    "Факти, які ШІ пам'ятає в усіх чатах. Скажіть у чаті «запам'ятай, що…» (потрібна модель з підтримкою інструментів) або додайте вручну. Зберігається лише на цьому комп'ютері.",
    'Facts the AI remembers across chats. Say “remember that…” in chat (needs a tool-capable model) or add manually. Stored only on this PC.',
  ],
  enabled: ['Память включена', "Пам'ять увімкнена", 'Memory enabled'],
  enabledHint: [
    'Если выключить — ИИ не будет использовать сохранённые факты в ответах.',
    'Якщо вимкнути — ШІ не використовуватиме збережені факти.',
    'When off, the AI will not use stored facts.',
  ],
  placeholder: [
    'Например: меня зовут Алексей, я пишу на Python',
    'Наприклад: мене звати Олексій, я пишу на Python',
    'E.g. my name is Alex and I code in Python',
  ],
  empty: ['Память пуста', "Пам'ять порожня", 'Memory is empty'],
} satisfies Record<string, TextTriple>;

export type MemoryTextKey = keyof typeof MemoryTexts;

export const memoryText = textTable(MemoryTexts);
