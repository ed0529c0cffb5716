// Fresh page modules over the fake bridge for the orchestrator's tests: the stored settings and
// policy loaded, the installed models in the application store, every call recorded.
import { vi } from 'vitest';
import { installFakeBridge, type FakeReplies } from '../../e2e/fake-bridge';
import type { OllamaModelInfo } from '../api/types';
import type { OrchestratorRequest } from './runner';

export interface PageOptions {
  settings?: Record<string, unknown>;
  /** Policy keys published as false. */
  hidden?: string[];
  /** Installed model names, each 5 GB. */
  installed?: string[];
  replies?: FakeReplies;
}

export function modelInfo(name: string, size = 5_000_000_000): OllamaModelInfo {
  return { name, size, family: '', parameter_size: '', quantization: '', modified_at: '' };
}

export async function orchestratorPage(options: PageOptions = {}) {
  vi.resetModules();
  const installed = options.installed ?? ['qwen3:8b'];
  const published = Object.fromEntries((options.hidden ?? []).map((key) => [key, false]));
  const fake = installFakeBridge({
    get_settings: { ok: options.settings ?? {} },
    admin_status: { ok: false },
    policy_current: { ok: { published, version: 1, policy_url: '' } },
    policy_fetch: { ok: null },
    ollama_ps: { ok: { models: [] } },
    ollama_unload: { ok: null },
    sys_stats: { err: 'unknown command: sys_stats' },
    chat_send: { ok: null },
    chat_add_message: { ok: 900 },
    get_messages: { ok: [] },
    ...options.replies,
  });
  const settings = await import('../stores/settings');
  await settings.loadSettings();
  const policy = await import('../stores/policy');
  await policy.loadPolicy();
  const app = await import('../stores/app');
  app.setApp({ models: installed.map((name) => modelInfo(name)) });
  const run = await import('./run');
  const pipeline = await import('../stores/pipeline');

  const calls = (name: string) => fake.calls.filter((call) => call.name === name).map((call) => call.args as Record<string, unknown>);
  const request = (patch: Partial<OrchestratorRequest> = {}): OrchestratorRequest => ({
    chatId: 5,
    text: 'привет',
    images: [],
    kb: false,
    system: String(options.settings?.system ?? 'core'),
    mode: String(options.settings?.intel_mode ?? 'auto'),
    installed,
    visionTags: [],
    toolTags: [],
    ...patch,
  });
  return {
    fake,
    calls,
    /** Every call's name, in order. */
    names: () => fake.calls.map((call) => call.name),
    run: (patch: Partial<OrchestratorRequest> = {}) => run.runOrchestrator(request(patch)),
    steps: (chatId = 5) =>
      (pipeline.PipelineStore.get(chatId)?.steps ?? []).map((step) => ({ ...step })),
    entry: (chatId = 5) => pipeline.PipelineStore.get(chatId),
    sent: () => calls('chat_send')[0] as { chatId: number; content: string; images: string[]; opts: Record<string, unknown> },
    setup: await import('./setup'),
    planner: await import('./planner'),
    memory: await import('./memory'),
    code: await import('./code'),
    verify: await import('./verify'),
    runner: await import('./runner'),
  };
}
