// The wake phrase: a greeting and the assistant's short name, as a speech recognizer spells them.

// Greetings may sit inside other words ("this", "hither"): the recognizer's spelling is loose.
const GREETING = /прив[еіи]т|hey|hi|hello/iu;

// Norva as a word of its own, in the spellings a recognizer gives it: Норва, Нарва, Norva,
// Norwa, Narva, and their endings (Норве, Norvah…).
const SHORT_NAME = /(?<![\p{L}\p{N}])(?:норв|нарв|norv|norw|narv)/iu;

export function isWakePhrase(text: string): boolean {
  return GREETING.test(text) && SHORT_NAME.test(text);
}
