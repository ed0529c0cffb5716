// Model server client: status, models, completions and code checks.
import { invoke } from '../bridge';
import type { BenchmarkResult, OllamaModelInfo, OllamaPs, OllamaStatus, RunCodeResult } from './types';

export const ollamaStatus = () => invoke<OllamaStatus>('ollama_status');
export const ollamaStart = () => invoke<null>('ollama_start');
export const ollamaList = () => invoke<OllamaModelInfo[]>('ollama_list');
export const ollamaPs = () => invoke<OllamaPs>('ollama_ps');
export const capabilities = (model: string) => invoke<string[]>('ollama_capabilities', { model });
export const pull = (name: string) => invoke<null>('ollama_pull', { name });
export const deleteModel = (name: string) => invoke<null>('ollama_delete', { name });
export const unload = (name: string) => invoke<null>('ollama_unload', { name });
export const importGguf = (path: string, name: string) =>
  invoke<null>('ollama_import_gguf', { path, name });
/** Keys: "pull:" + tag, "complete:" + request id, "render". */
export const cancel = (key: string) => invoke<null>('cancel_task', { key });
export const complete = (reqId: string, model: string, system: string, prompt: string) =>
  invoke<string>('ai_complete', { reqId, model, system, prompt });
export const aiJson = (model: string, system: string, prompt: string) =>
  invoke<unknown>('ai_json', { model, system, prompt });
export const readImageFile = (path: string) => invoke<string>('read_image_file', { path });
export const runCode = (lang: string, code: string) => invoke<RunCodeResult>('run_code', { lang, code });
export const modelCreate = (
  name: string,
  from: string,
  system: string,
  parameters: Record<string, unknown>,
) => invoke<null>('model_create', { name, from, system, parameters });
export const benchmark = (model: string) => invoke<BenchmarkResult>('model_benchmark', { model });
