// One orchestrator run of a chat message: set-up, plan, module steps, the final answer through
// `chat_send` with the pipeline record, the module results, verification and the unloads.
import { errorText } from '../api';
import { chatAddMessage, chatSend } from '../api/chat';
import type { ChatOpts } from '../api/types';
import { identityPrompt } from '../models/branded';
import { familyById, identifyModel, type InstalledModel } from '../models/catalog';
import { classifyTask } from '../models/router';
import { getApp } from '../stores/app';
import { PipelineStore, type PipelineStep } from '../stores/pipeline';
import { currentSettings } from '../stores/settings';
import { prepareMemory, unloadAllBut } from './memory';
import { fallbackPlan, planSteps, type Plan, type PlanStep } from './planner';
import type { OrchestratorRequest, OrchestratorResult } from './runner';
import {
  autoMode,
  chooseBrain,
  chooseSystem,
  firstFamily,
  NO_MODELS_ERROR,
  orchestratorPreset,
  wordCount,
} from './setup';
import { addStep, moduleTitle, updateStep, type RunState } from './state';
import { runModuleStep } from './steps';
import { needsVerification, verifyAnswer } from './verify';

/** Modules that may run at once in a parallel system. */
const ParallelModules = new Set(['pixel', 'cache', 'logic']);
const SIMPLE_MAX_WORDS = 25;
const NOTES_HEADER = '\n\n[Результаты модулей Norvala — используй их в ответе, не пересказывай служебные пометки]\n';

/** The request's model names with the sizes the model list gives them. */
function withSizes(names: readonly string[]): InstalledModel[] {
  const listed = getApp().models;
  return names.map((name) => listed.find((model) => model.name === name) ?? name);
}

async function makePlan(run: Omit<RunState, 'plan'>, words: number): Promise<Plan> {
  const { request, system, mode, taskClass } = run;
  const images = request.images.length > 0;
  const simple = (taskClass === 'quick' || taskClass === 'general') && !images && words < SIMPLE_MAX_WORDS;
  if (!system.planner || simple || mode === 'instant') return fallbackPlan(taskClass, request.text, images);
  const planner = firstFamily(['pulse', 'bit', 'core'], run.installed, undefined, run.settings)?.tag ?? run.brain.tag;
  const step = addStep(run.entry, { module: 'planner', title: moduleTitle('planner'), status: 'run', model: planner });
  const plan =
    (await planSteps(request.text, images, planner, system.maxSteps)) ?? fallbackPlan(taskClass, request.text, images);
  updateStep(step, { status: 'done', detail: plan.steps.map((planned) => moduleTitle(planned.module)).join(' → ') });
  return plan;
}

async function runModules(run: RunState): Promise<void> {
  const modules = run.plan.steps.filter((planned) => planned.module !== 'answer');
  let inOrder: PlanStep[] = modules;
  if (run.system.parallel && modules.length >= 2) {
    await Promise.all(modules.filter((planned) => ParallelModules.has(planned.module)).map((planned) => runModuleStep(run, planned)));
    inOrder = modules.filter((planned) => !ParallelModules.has(planned.module));
  }
  for (const planned of inOrder) await runModuleStep(run, planned);
}

function finalOptions(run: RunState): ChatOpts {
  const { brain, preset, system, settings } = run;
  const family = brain.tag.startsWith('cloud:') ? identifyModel(brain.tag, settings)?.family : null;
  return {
    model: brain.tag,
    think: preset.think,
    tools: preset.tools,
    num_ctx: preset.num_ctx,
    options: preset.options,
    max_rounds: preset.max_rounds,
    use_kb: run.request.kb && !run.plan.steps.some((planned) => planned.module === 'cache'),
    language: String(settings.language),
    keep_alive: system.keepAlive,
    identity: family ? identityPrompt(family, settings) : '',
    // Taken now, so the stored record shows the answer step still running.
    pipeline: {
      system: system.id,
      mode: run.mode,
      steps: run.entry.steps.map(({ module, title, status, model }: PipelineStep) => ({ module, title, status, model })),
    },
  };
}

/** Posts the module results after the answer; answers their message ids. */
async function postResults(run: RunState): Promise<number[]> {
  const ids: number[] = [];
  for (const result of run.results) {
    const model = result.content.split(' · ')[0];
    ids.push(
      await chatAddMessage(run.request.chatId, 'assistant', result.content, result.images, {
        model,
        files: result.files,
      }),
    );
  }
  return ids;
}

async function orchestrate(request: OrchestratorRequest): Promise<OrchestratorResult> {
  const settings = currentSettings();
  const system = chooseSystem(request.system);
  const words = wordCount(request.text);
  const taskClass = classifyTask(request.text, request.images.length > 0, request.kb);
  const mode = request.mode === 'auto' ? autoMode(taskClass, words) : request.mode;
  const preset = orchestratorPreset(mode, system, settings.num_ctx, settings);
  const entry = PipelineStore.start(request.chatId, system.id, mode);
  const installed = withSizes(request.installed);
  const brain = chooseBrain({ preset, system, taskClass, installed, toolTags: request.toolTags }, settings);
  if (!brain) return { ok: false, error: NO_MODELS_ERROR };

  const setUp = {
    request,
    settings,
    system,
    mode,
    preset,
    taskClass,
    brain,
    entry,
    installed,
    notes: [],
    results: [],
    keep: [brain.tag],
    images: [...request.images],
  };
  const run: RunState = { ...setUp, plan: await makePlan(setUp, words) };
  await runModules(run);

  const brainName = (familyById(brain.id)?.name ?? brain.id).replace(/^Norvala /, '');
  const answer = addStep(entry, { module: brain.id, title: `${brainName} — ответ`, status: 'run', model: brain.tag });
  await prepareMemory(brain.tag, run.keep, installed, system);
  const finalText = run.notes.length > 0 ? request.text + NOTES_HEADER + run.notes.join('\n\n') : request.text;
  try {
    await chatSend(request.chatId, finalText, run.images, finalOptions(run));
  } catch (reason) {
    const error = errorText(reason);
    updateStep(answer, { status: 'error', detail: error });
    return { ok: false, error };
  }
  updateStep(answer, { status: 'done' });

  const resultIds = await postResults(run);
  if (needsVerification(run)) await verifyAnswer(run, resultIds);
  if (system.unload === 'always') unloadAllBut(brain.tag);
  return { ok: true };
}

/** Answers a chat message with the orchestrator. Errors of a module or of the verification mark
 * their steps only; the run fails when no model can answer, when the answer request fails or when
 * a module result cannot be stored. */
export async function runOrchestrator(request: OrchestratorRequest): Promise<OrchestratorResult> {
  try {
    return await orchestrate(request);
  } catch (reason) {
    return { ok: false, error: errorText(reason) };
  }
}
