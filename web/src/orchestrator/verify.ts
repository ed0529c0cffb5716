// The verification pass: another model reads the stored answer and either passes it or lists
// its errors, which go to the chat as a message of their own.
import { errorText } from '../api';
import { chatAddMessage } from '../api/chat';
import { getMessages } from '../api/data';
import { complete } from '../api/ollama';
import { WORD_END } from '../i18n/words';
import { firstFamily } from './setup';
import { addStep, completionId, updateStep, type RunState } from './state';

const VERIFIER_PROMPT =
  'Ты строгий проверяющий Norvala. Проверь ответ на фактические, логические и вычислительные ошибки и ошибки в коде. Если всё верно — ответь ровно: OK. Иначе перечисли ошибки и дай исправления кратко.';
const THINK_BLOCK = /<think>[\s\S]*?<\/think>/g;
const PASSED = new RegExp('^\\s*ok' + WORD_END, 'iu');

/** "OK." passes; "Ок" in Cyrillic letters and "okей" do not. */
export function verifierPassed(reply: string): boolean {
  return PASSED.test(reply.replace(THINK_BLOCK, ''));
}

export function needsVerification(run: Pick<RunState, 'system' | 'preset' | 'mode'>): boolean {
  return (run.system.verify || run.preset.verify) && run.mode !== 'instant';
}

/** `resultIds`: the messages of the module results, which are not the answer. */
export async function verifyAnswer(run: RunState, resultIds: readonly number[]): Promise<void> {
  const step = addStep(run.entry, { module: 'verify', title: 'Проверка', status: 'run' });
  try {
    const chatId = run.request.chatId;
    const messages = await getMessages(chatId);
    const answer = messages.filter((message) => message.role === 'assistant' && !resultIds.includes(message.id)).pop();
    const verifier =
      firstFamily(['logic', 'cluster', 'core'], run.installed, undefined, run.settings)?.tag ?? run.brain.tag;
    updateStep(step, { model: verifier });
    const reply = await complete(
      completionId(),
      verifier,
      VERIFIER_PROMPT,
      `Вопрос: ${run.request.text}\n\nОтвет:\n${answer?.content ?? ''}`,
    );
    const passed = verifierPassed(reply);
    updateStep(step, { status: 'done', detail: passed ? 'ошибок не найдено' : 'найдены исправления' });
    if (passed) return;
    await chatAddMessage(
      chatId,
      'assistant',
      `**Проверка Norvala ${run.system.name.replace(/^Norvala /, '')}:**\n\n` + reply,
      [],
      {
        model: 'verify',
        pipeline: {
          system: run.system.id,
          mode: run.mode,
          steps: [{ module: 'verify', title: 'Проверка', status: 'done', model: verifier }],
        },
      },
    );
  } catch (reason) {
    updateStep(step, { status: 'error', detail: errorText(reason) });
  }
}
