// One module step of a run: the step's record, its model, its work and the note it leaves for
// the final answer. A module's failure marks its own step and the run goes on.
import { errorText } from '../api';
import { kbSearch } from '../api/kb';
import { complete } from '../api/ollama';
import { operatorRun, operatorRuns } from '../api/operator';
import { visionAsk } from '../api/vision';
import type { PipelineStep } from '../stores/pipeline';
import { testCode } from './code';
import { prepareMemory, unloadModels } from './memory';
import type { PlanStep } from './planner';
import { firstFamily, sameTag } from './setup';
import { addStep, completionId, moduleTitle, updateStep, type RunState } from './state';

/** The work of a media module: it sets the step's model and detail, adds its note and result
 * entry to the run, and may mark the step "skip" itself. */
export type MediaStep = (run: RunState, step: PipelineStep, task: string, model: string) => Promise<void>;

export const MediaModules = ['render', 'mesh', 'motion', 'audio'] as const;

const mediaSteps = new Map<string, MediaStep>();

export function setMediaStep(module: (typeof MediaModules)[number], work: MediaStep | null): void {
  if (work) mediaSteps.set(module, work);
  else mediaSteps.delete(module);
}

// The families each module's model comes from; the brain stands in where none has a tag.
const MediaModels: Readonly<Record<string, readonly string[]>> = {
  render: ['pulse', 'core', 'bit'],
  mesh: ['script', 'core', 'cluster', 'logic'],
  motion: ['script', 'core', 'cluster'],
  audio: ['script', 'core', 'cluster'],
};

const SCRIPT_PROMPT = 'Ты Norvala Script: напиши полный рабочий код с комментариями. Код в блоке с указанием языка.';
const LOGIC_PROMPT = 'Ты Norvala Logic: реши пошагово, проверь вычисления, дай итог.';
const PIXEL_TASK = 'Подробно опиши изображение';

function modelOf(run: RunState, ids: readonly string[]): string | null {
  return firstFamily(ids, run.installed, undefined, run.settings)?.tag ?? null;
}

/** Unloads a module's own model after its step where the system loads models one at a time. */
function releaseModel(run: RunState, tag: string): void {
  if (run.system.unload === 'always' && !tag.startsWith('cloud:') && tag !== run.brain.tag) {
    void unloadModels([tag]);
  }
}

async function pixelStep(run: RunState, step: PipelineStep, task: string | undefined): Promise<void> {
  if (run.images.length === 0) {
    updateStep(step, { status: 'skip', detail: 'нет изображения' });
    return;
  }
  const { visionTags } = run.request;
  const brainSees = visionTags.some((tag) => sameTag(tag, run.brain.tag));
  const vision = brainSees ? null : (modelOf(run, ['pixel', 'kernel']) ?? visionTags[0] ?? null);
  if (!vision) {
    updateStep(step, { status: 'skip', detail: 'основная модель видит изображения сама' });
    return;
  }
  updateStep(step, { model: vision });
  await prepareMemory(vision, run.keep, run.installed, run.system);
  const description = await visionAsk('pix' + Date.now(), task || PIXEL_TASK, run.images, vision);
  run.notes.push('[Norvala Pixel — описание изображения]\n' + description);
  run.images = [];
  if (run.system.unload === 'always' && !vision.startsWith('cloud:')) void unloadModels([vision]);
}

async function writingStep(run: RunState, step: PipelineStep, task: string, script: boolean): Promise<void> {
  const model = modelOf(run, script ? ['script', 'cluster', 'core'] : ['logic', 'cluster', 'core']) ?? run.brain.tag;
  updateStep(step, { model });
  await prepareMemory(model, run.keep, run.installed, run.system);
  const prompt = task + '\n\n' + run.notes.join('\n\n');
  let reply = await complete(completionId(), model, script ? SCRIPT_PROMPT : LOGIC_PROMPT, prompt);
  if (script && run.system.codeFix && run.settings.allow_control) reply = await testCode(run, model, reply);
  run.notes.push(`[Norvala ${step.title}]\n` + reply);
  releaseModel(run, model);
}

function fileName(source: string): string {
  const parts = source.split(/[\\/]/);
  return parts[parts.length - 1];
}

async function cacheStep(run: RunState, task: string): Promise<void> {
  const hits = await kbSearch(task).catch(() => []);
  const found = hits.map((hit) => `(${fileName(hit.source)}) ${hit.chunk}`).join('\n---\n');
  run.notes.push('[Norvala Cache — база знаний]\n' + (found || 'ничего не найдено'));
}

async function kernelStep(run: RunState, step: PipelineStep, task: string): Promise<void> {
  const { settings, system } = run;
  if (system.autonomous && settings.allow_control && settings.allow_screen && run.mode === 'agent') {
    const model = modelOf(run, ['kernel', 'cluster', 'core']);
    if (model && run.request.toolTags.some((tag) => sameTag(tag, model))) {
      updateStep(step, { model, detail: 'автономный Оператор' });
      const id = await operatorRun(task, model);
      const finished = (await operatorRuns()).find((entry) => entry.id === id);
      run.notes.push(
        `[Norvala Kernel — Оператор] Статус: ${finished?.status ?? ''}. Итог: ${finished?.summary ?? ''}`,
      );
      return;
    }
  }
  updateStep(step, { status: 'skip', detail: 'действия выполнит основная модель через инструменты' });
}

async function moduleWork(run: RunState, step: PipelineStep, planned: PlanStep): Promise<void> {
  const task = planned.task || run.request.text;
  switch (planned.module) {
    case 'pixel':
      return pixelStep(run, step, planned.task);
    case 'script':
      return writingStep(run, step, task, true);
    case 'logic':
      return writingStep(run, step, task, false);
    case 'cache':
      return cacheStep(run, task);
    case 'kernel':
      return kernelStep(run, step, task);
    default: {
      const media = mediaSteps.get(planned.module);
      if (!media) {
        updateStep(step, { status: 'skip' });
        return;
      }
      return media(run, step, task, modelOf(run, MediaModels[planned.module] ?? []) ?? run.brain.tag);
    }
  }
}

/** Runs one plan step; its record is added before the first call, so steps started together
 * show in plan order. */
export async function runModuleStep(run: RunState, planned: PlanStep): Promise<void> {
  const title = moduleTitle(planned.module);
  const step = addStep(run.entry, { module: planned.module, title, status: 'run' });
  try {
    await moduleWork(run, step, planned);
    if (step.status === 'run') updateStep(step, { status: 'done' });
  } catch (reason) {
    const error = errorText(reason);
    updateStep(step, { status: 'error', detail: error });
    run.notes.push(`[${title}] Ошибка: ${error}`);
  }
}
