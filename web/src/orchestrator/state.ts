// What one orchestrator run carries from its set-up through its steps to the final answer.
import type { InstalledModel } from '../models/catalog';
import type { TaskClass } from '../models/router';
import { pipelineChanged, type PipelineEntry, type PipelineStep } from '../stores/pipeline';
import type { Settings } from '../stores/settings';
import type { Plan } from './planner';
import type { OrchestratorRequest } from './runner';
import type { FamilyPick, OrchestratorPreset } from './setup';
import { ModuleTitles, type OrchestratorSystem } from './systems';

/** A module's product, posted to the chat after the answer. */
export interface ResultEntry {
  content: string;
  /** Base64 PNG pictures. */
  images: string[];
  files: string[];
}

export interface RunState {
  request: OrchestratorRequest;
  settings: Settings;
  system: OrchestratorSystem;
  mode: string;
  preset: OrchestratorPreset;
  taskClass: TaskClass;
  brain: FamilyPick;
  plan: Plan;
  /** The chat's pipeline entry of this run; a newer run in the chat replaces it in the store. */
  entry: PipelineEntry;
  /** The installed models, with their sizes where the model list gives them. */
  installed: InstalledModel[];
  /** Module results for the final prompt, in the order the steps finished. */
  notes: string[];
  results: ResultEntry[];
  /** Models that memory management never unloads. */
  keep: string[];
  /** The request's pictures until a pixel step has described them. */
  images: string[];
}

export function moduleTitle(module: string): string {
  return ModuleTitles[module] ?? module;
}

export function addStep(entry: PipelineEntry, step: PipelineStep): PipelineStep {
  entry.steps.push(step);
  pipelineChanged();
  return step;
}

export function updateStep(step: PipelineStep, patch: Partial<PipelineStep>): void {
  Object.assign(step, patch);
  pipelineChanged();
}

/** The request id of a completion whose streamed tokens nobody listens to. */
export function completionId(): string {
  return 'orc' + (Date.now() + Math.random());
}

/** The first `max` UTF-16 units of a text, never ending in half a surrogate pair, which the back
 * end's JSON reader would refuse. */
export function headOf(text: string, max: number): string {
  if (text.length <= max) return text;
  const code = text.charCodeAt(max - 1);
  return text.slice(0, code >= 0xd800 && code <= 0xdbff ? max - 1 : max);
}
