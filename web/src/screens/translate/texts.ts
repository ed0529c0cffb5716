// The translate screen's own texts, each as Russian, Ukrainian and English.
import { textTable, type TextTriple } from '../../i18n';

const TranslateTexts = {
  selectionLine: [
    'Перевод выделенного текста в любой программе: выделите текст и нажмите',
    'Переклад виділеного тексту в будь-якій програмі: виділіть текст і натисніть',
    'Translate selected text anywhere: select text and press',
  ],
  targetLabel: ['Перевести на', 'Перекласти на', 'Translate to'],
  sourcePlaceholder: ['Текст для перевода', 'Текст для перекладу', 'Text to translate'],
} satisfies Record<string, TextTriple>;

export const translateText = textTable(TranslateTexts);
