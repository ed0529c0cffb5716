// The orchestrator systems' own texts, each as Russian, Ukrainian and English.
import { textTable, type TextTriple } from '../i18n';

const OrchestratorTexts = {
  coreDesc: [
    'Универсальная система для обычных и слабых ПК: модули загружаются по очереди',
    'Універсальна система для звичайних і слабких ПК: модулі завантажуються по черзі',
    'All-round system for regular and low-end PCs: modules load one at a time',
  ],
  fusionDesc: [
    'Мультимодальная система: планировщик делит задачу, модули работают вместе, код проверяется запуском',
    'Мультимодальна система: планувальник ділить задачу, модулі працюють разом, код перевіряється запуском',
    'Multimodal system: a planner splits tasks, modules collaborate, code is verified by running it',
  ],
  singularityDesc: [
    'Флагман: команда модулей, параллельная работа, проверка собственных ответов, автономный Оператор',
    'Флагман: команда модулів, паралельна робота, перевірка власних відповідей, автономний Оператор',
    'Flagship: module team, parallel work, self-verification, autonomous Operator',
  ],
} satisfies Record<string, TextTriple>;

export type OrchestratorTextKey = keyof typeof OrchestratorTexts;
export const orchestratorText = textTable(OrchestratorTexts);
