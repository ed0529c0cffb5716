// The island's own texts, each as Russian, Ukrainian and English.
import { textTable, type TextTriple } from '../../i18n';

const IslandTexts = {
  selectText: [
    'Выделите текст в любой программе и нажмите Ctrl+Alt+T',
    'Виділіть текст у будь-якій програмі й натисніть Ctrl+Alt+T',
    'Select text anywhere and press Ctrl+Alt+T',
  ],
  listening: ['Слушаю…', 'Слухаю…', 'Listening…'],
  thinking: ['Думаю…', 'Думаю…', 'Thinking…'],
  speaking: ['Отвечаю', 'Відповідаю', 'Speaking'],
  wake: ['Скажите «Привет, Norva»', 'Скажіть «Привіт, Norva»', 'Say “Hey, Norva”'],
  openMain: ['Открыть Norvala', 'Відкрити Norvala', 'Open Norvala'],
  stop: ['Экстренная остановка (Ctrl+Alt+Q)', 'Екстрена зупинка (Ctrl+Alt+Q)', 'Emergency stop (Ctrl+Alt+Q)'],
  ask: ['Спросить', 'Запитати', 'Ask'],
  micMuted: ['Микрофон выключен', 'Мікрофон вимкнено', 'Mic muted'],
  voiceCommand: ['Голосовая команда', 'Голосова команда', 'Voice command'],
  previous: ['Назад', 'Назад', 'Previous'],
  playPause: ['Пауза/воспроизведение', 'Пауза/відтворення', 'Play/Pause'],
  next: ['Вперёд', 'Вперед', 'Next'],
  hide: ['Скрыть', 'Сховати', 'Hide'],
  askMore: ['Ещё вопрос', 'Ще питання', 'Ask more'],
  input: ['Быстрый вопрос… Enter', 'Швидке питання… Enter', 'Quick question… Enter'],
} satisfies Record<string, TextTriple>;

export const islandText = textTable(IslandTexts);
