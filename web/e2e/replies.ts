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

/** Settings and model list after the first refresh has branded the core family: later refreshes
 * of such a window make and save nothing. */
export const BRANDED_SETTINGS = { brand_rev: 2, brand_bases: { core: MODEL.name } };
export const BRANDED_MODELS = [MODEL, { ...MODEL, name: 'norvala-core:1.0' }];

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

// The sidebar's lists: two projects, a chat in each, two chats without a project.
export const PROJECTS = [
  { id: 1, name: 'Norvala', system_prompt: 'Отвечай кратко' },
  { id: 2, name: 'Дом', system_prompt: '' },
];

const chat = (id: number, project_id: number | null, title: string, updated_at: number) => ({
  id,
  project_id,
  agent_id: null,
  title,
  kind: 'chat',
  updated_at,
});

export const CHATS = [
  chat(11, 1, 'План релиза', 1_772_400_000_000),
  chat(12, 2, 'Ремонт кухни', 1_772_300_000_000),
  chat(13, null, 'Привет', 1_772_200_000_000),
  chat(14, null, 'Рецепт борща', 1_772_100_000_000),
];

/** The messages of chat 11, as `get_messages` gives them. */
export const MESSAGES = [
  { id: 101, role: 'user', content: 'Что осталось до релиза?', thinking: '', images: [], meta: null, created_at: 1_772_399_000_000 },
  {
    id: 102,
    role: 'assistant',
    content: 'Осталось **два** пункта:\n\n1. Тесты\n2. Сборка',
    thinking: 'Смотрю план.',
    images: [],
    meta: { model: 'qwen3:8b', tokens: 18, prompt_tokens: 40, tps: 31.5 },
    created_at: 1_772_399_500_000,
  },
];

/** A `code_write` confirmation: its details are a unified diff. */
export const CODE_WRITE_CONFIRM = {
  id: 'confirm-1',
  chat_id: 11,
  tool: 'code_write',
  details: [
    '--- a/src/app.py',
    '+++ b/src/app.py',
    '@@ -1,3 +1,4 @@',
    ' import sys',
    '-print("hello")',
    '+print("привет")',
    '+print(sys.argv)',
    '',
    ' def main():',
  ].join('\n'),
};

export const RUN_COMMAND_CONFIRM = {
  id: 'confirm-2',
  chat_id: 11,
  tool: 'run_command',
  details: 'ls -la ~/Documents',
};

/** A booted main window with the sidebar's lists. */
export function frameReplies(overrides: FakeReplies = {}): FakeReplies {
  return bootReplies({ list_chats: { ok: CHATS }, list_projects: { ok: PROJECTS }, ...overrides });
}
