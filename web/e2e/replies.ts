// Scripted back-end replies for a main window that boots cleanly.
import type { FakeReplies } from './fake-bridge';

export const RUNNING = { running: true, version: '0.9.0', installed: true, exe: '/usr/local/bin/ollama' };
export const STOPPED = { running: false, version: null, installed: true, exe: '/usr/local/bin/ollama' };
export const MISSING = { running: false, version: null, installed: false, exe: null };

export const MODEL = {
  name: 'qwen3:8b',
  size: 5_200_000_000,
  family: 'qwen3',
  parameter_size: '8.2B',
  quantization: 'Q4_K_M',
  modified_at: '2026-01-01T00:00:00Z',
};

export function bootReplies(overrides: FakeReplies = {}): FakeReplies {
  return {
    get_settings: { ok: { setup_done: true } },
    admin_status: { ok: false },
    policy_current: { ok: { published: {}, version: 0, policy_url: '' } },
    policy_fetch: { ok: null },
    list_chats: { ok: [{ id: 1, project_id: null, agent_id: null, title: 'Привет', kind: 'chat', updated_at: 1 }] },
    list_projects: { ok: [] },
    list_agents: { ok: [] },
    list_prompts: { ok: [] },
    ollama_status: { ok: RUNNING },
    ollama_list: { ok: [MODEL] },
    save_settings: { ok: null },
    ...overrides,
  };
}
