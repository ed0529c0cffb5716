// The suggestions of an empty chat.
import type { TextTriple } from '../../i18n';

export const WelcomeSuggestions: readonly TextTriple[] = [
  [
    'Напиши функцию на Python, которая проверяет, является ли строка палиндромом',
    'Напиши функцію на Python, яка перевіряє, чи є рядок паліндромом',
    'Write a Python function that checks if a string is a palindrome',
  ],
  [
    'Переведи на английский: «Завтра утром я поеду на вокзал встречать брата»',
    'Переклади англійською: «Завтра вранці я поїду на вокзал зустрічати брата»',
    'Translate into Ukrainian: "Tomorrow morning I will go to the station to meet my brother"',
  ],
  [
    'Какая сейчас загрузка процессора и памяти?',
    'Яке зараз навантаження процесора й пам\'яті?',
    'What is my CPU and RAM usage right now?',
  ],
  [
    'Объясни простыми словами, как работают нейросети',
    'Поясни простими словами, як працюють нейромережі',
    'Explain simply how neural networks work',
  ],
];
