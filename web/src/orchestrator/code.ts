// The code test of a script step: the reply's first runnable block runs through `run_code` (the
// back end asks the user first), and a failing block goes back to the model to be fixed.
import { errorText } from '../api';
import { complete, runCode } from '../api/ollama';
import { addStep, completionId, headOf, updateStep, type RunState } from './state';

export interface RunnableCode {
  lang: string;
  code: string;
}

const RUNNABLE_BLOCK = /```(python|py|javascript|js)[ \t]*\n([\s\S]*?)```/i;
const FIX_SYSTEM_PROMPT = 'Ты Norvala Script. Исправь код по ошибке. Верни полный исправленный код в блоке.';
const FIX_ATTEMPTS = 2;
const SHOWN_OUTPUT = 1500;

/** The first fenced Python or JavaScript block of a reply. */
export function extractRunnableCode(text: string): RunnableCode | null {
  const found = RUNNABLE_BLOCK.exec(text);
  return found ? { lang: found[1].toLowerCase(), code: found[2] } : null;
}

function fixPrompt(block: RunnableCode, stderr: string): string {
  return 'Код:\n```' + block.lang + '\n' + block.code + '\n```\nОшибка:\n' + stderr;
}

/** Runs the reply's code and has it fixed up to twice; answers the reply the note carries. */
export async function testCode(run: RunState, model: string, reply: string): Promise<string> {
  let block = extractRunnableCode(reply);
  if (!block) return reply;
  const step = addStep(run.entry, { module: 'test', title: 'Тест кода', status: 'run' });
  for (let attempt = 0; attempt < FIX_ATTEMPTS; attempt += 1) {
    try {
      const result = await runCode(block.lang, block.code);
      if (result.ok) {
        updateStep(step, { status: 'done', detail: 'код запустился без ошибок' });
        return reply + '\n\n[Тест: код запущен, вывод]\n' + headOf(result.stdout, SHOWN_OUTPUT);
      }
      updateStep(step, { detail: `ошибка, исправление ${attempt + 1}` });
      reply = await complete(completionId(), model, FIX_SYSTEM_PROMPT, fixPrompt(block, result.stderr));
    } catch (reason) {
      // Most often the user did not allow the run.
      updateStep(step, { status: 'skip', detail: errorText(reason) });
      return reply;
    }
    if (attempt + 1 === FIX_ATTEMPTS) break;
    const fixed = extractRunnableCode(reply);
    if (!fixed) return reply;
    block = { lang: block.lang, code: fixed.code };
  }
  updateStep(step, { status: 'error', detail: `не удалось исправить за ${FIX_ATTEMPTS} попытки` });
  return reply;
}
