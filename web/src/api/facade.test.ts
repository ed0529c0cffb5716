// @vitest-environment happy-dom
import { beforeEach, describe, expect, it } from 'vitest';
import { installFakeBridge, type FakeControl } from '../../e2e/fake-bridge';
import { CommandFacade } from './facade';

type Row = [method: keyof typeof CommandFacade, args: unknown[], command: string, sent: object];

const project = { id: 0, name: 'P', system_prompt: 'S' };
const prompt = { id: 0, title: 'T', content: 'C', category: 'K' };
const agent = {
  id: 3,
  name: 'A',
  icon: 'auto',
  description: '',
  system_prompt: '',
  model: '',
  tools: true,
  use_kb: false,
};
const scenario = { id: 0, name: 'N', description: 'D', script: 'echo' };
const opts = { model: 'qwen3:8b', think: true };

const table: Row[] = [
  ['getSettings', [], 'get_settings', {}],
  ['saveSettings', [{ theme: 'ocean' }], 'save_settings', { value: { theme: 'ocean' } }],
  ['listProjects', [], 'list_projects', {}],
  ['saveProject', [project], 'save_project', { project }],
  ['deleteProject', [4], 'delete_project', { id: 4 }],
  ['listChats', [], 'list_chats', { query: null }],
  ['listChats', [''], 'list_chats', { query: null }],
  ['listChats', ['abc'], 'list_chats', { query: 'abc' }],
  ['createChat', ['Новый чат'], 'create_chat', { title: 'Новый чат', projectId: null, agentId: null }],
  ['createChat', ['T', 2, 3], 'create_chat', { title: 'T', projectId: 2, agentId: 3 }],
  ['updateChat', [1, 'T', null, 5], 'update_chat', { id: 1, title: 'T', projectId: null, agentId: 5 }],
  ['deleteChat', [1], 'delete_chat', { id: 1 }],
  ['quickChatId', [], 'quick_chat_id', {}],
  ['getMessages', [7], 'get_messages', { chatId: 7 }],
  ['deleteMessage', [8], 'delete_message', { id: 8 }],
  ['listMemory', [], 'list_memory', {}],
  ['addMemory', ['fact'], 'add_memory', { content: 'fact' }],
  ['deleteMemory', [2], 'delete_memory', { id: 2 }],
  ['listPrompts', [], 'list_prompts', {}],
  ['savePrompt', [prompt], 'save_prompt', { prompt }],
  ['deletePrompt', [2], 'delete_prompt', { id: 2 }],
  ['listAgents', [], 'list_agents', {}],
  ['saveAgent', [agent], 'save_agent', { agent }],
  ['deleteAgent', [3], 'delete_agent', { id: 3 }],
  ['listScenarios', [], 'list_scenarios', {}],
  ['saveScenario', [scenario], 'save_scenario', { scenario }],
  ['deleteScenario', [6], 'delete_scenario', { id: 6 }],
  ['runScenario', [6], 'run_scenario', { id: 6 }],
  ['ollamaStatus', [], 'ollama_status', {}],
  ['ollamaStart', [], 'ollama_start', {}],
  ['ollamaList', [], 'ollama_list', {}],
  ['ollamaPs', [], 'ollama_ps', {}],
  ['capabilities', ['m:1'], 'ollama_capabilities', { model: 'm:1' }],
  ['pull', ['m:1'], 'ollama_pull', { name: 'm:1' }],
  ['deleteModel', ['m:1'], 'ollama_delete', { name: 'm:1' }],
  ['unload', ['m:1'], 'ollama_unload', { name: 'm:1' }],
  ['importGguf', ['/a.gguf', 'mine'], 'ollama_import_gguf', { path: '/a.gguf', name: 'mine' }],
  ['cancel', ['pull:m:1'], 'cancel_task', { key: 'pull:m:1' }],
  [
    'chatSend',
    [9, 'hi', ['QUJD'], opts],
    'chat_send',
    { chatId: 9, content: 'hi', images: ['QUJD'], opts },
  ],
  ['chatStop', [9], 'chat_stop', { chatId: 9 }],
  [
    'complete',
    ['tr1', 'm', 'sys', 'p'],
    'ai_complete',
    { reqId: 'tr1', model: 'm', system: 'sys', prompt: 'p' },
  ],
  ['toolConfirm', ['c1', true], 'tool_confirm', { id: 'c1', approved: true }],
  ['readImage', ['/img.png'], 'read_image_b64', { path: '/img.png' }],
  ['readImageFile', ['/x.jpg'], 'read_image_file', { path: '/x.jpg' }],
  ['addFeedback', [5, -1, 'bad'], 'add_feedback', { messageId: 5, rating: -1, comment: 'bad' }],
  ['listFeedback', [], 'list_feedback', {}],
  ['feedbackMarkUsed', [[1, 2]], 'feedback_mark_used', { ids: [1, 2] }],
  ['feedbackClear', [], 'feedback_clear', {}],
  ['exportDataset', ['/d.jsonl'], 'export_dataset', { path: '/d.jsonl' }],
  ['aiJson', ['m', 's', 'p'], 'ai_json', { model: 'm', system: 's', prompt: 'p' }],
  [
    'chatAddMessage',
    [9, 'assistant', 'text', [], { model: 'verify' }],
    'chat_add_message',
    { chatId: 9, role: 'assistant', content: 'text', images: [], meta: { model: 'verify' } },
  ],
  ['saveB64', ['/f.png', 'QQ=='], 'cmd_save_b64', { path: '/f.png', b64: 'QQ==' }],
  ['outputDir', ['3D'], 'output_dir', { kind: '3D' }],
  ['runCode', ['python', 'print(1)'], 'run_code', { lang: 'python', code: 'print(1)' }],
  ['renderStatus', [], 'render_status', {}],
  ['renderInstall', ['cpu', 'sd15'], 'render_install', { backend: 'cpu', model: 'sd15' }],
  [
    'renderGenerate',
    [{ prompt: 'cat', model: 'sd.gguf' }],
    'render_generate',
    {
      req: {
        prompt: 'cat',
        negative: '',
        model: 'sd.gguf',
        width: 512,
        height: 512,
        steps: 0,
        cfg: 0,
        seed: -1,
        init_image: '',
        strength: 0,
      },
    },
  ],
  [
    'renderGenerate',
    [{ prompt: 'cat', model: 'm', width: 768, seed: 42, init_image: 'QQ==', strength: 0.6 }],
    'render_generate',
    {
      req: {
        prompt: 'cat',
        negative: '',
        model: 'm',
        width: 768,
        height: 512,
        steps: 0,
        cfg: 0,
        seed: 42,
        init_image: 'QQ==',
        strength: 0.6,
      },
    },
  ],
  ['upscaleInstall', [], 'upscale_install', {}],
  ['upscale', ['QQ==', 4, true], 'upscale', { b64: 'QQ==', scale: 4, anime: true }],
  ['cloudModels', [], 'cloud_models', {}],
  ['cloudTest', ['gpt'], 'cloud_test', { model: 'gpt' }],
  [
    'modelCreate',
    ['mine:1', 'base:1', 'You are', { temperature: 0.2 }],
    'model_create',
    { name: 'mine:1', from: 'base:1', system: 'You are', parameters: { temperature: 0.2 } },
  ],
  ['benchmark', ['m'], 'model_benchmark', { model: 'm' }],
  ['extractDocument', ['/a.docx'], 'extract_document', { path: '/a.docx' }],
  ['hwInfo', [], 'hw_info', {}],
  ['sysStats', [], 'sys_stats', {}],
  ['media', ['play_pause'], 'cmd_media', { action: 'play_pause' }],
  ['volume', [], 'cmd_volume', { level: null, mute: null }],
  ['volume', [40], 'cmd_volume', { level: 40, mute: null }],
  ['volume', [undefined, true], 'cmd_volume', { level: null, mute: true }],
  ['screenshot', [], 'cmd_screenshot', {}],
  ['screenOcr', [], 'cmd_screen_ocr', {}],
  ['grabSelection', [], 'cmd_grab_selection', {}],
  ['launch', ['Steam'], 'cmd_launch', { name: 'Steam' }],
  ['systemErrors', [24], 'cmd_system_errors', { hours: 24 }],
  ['saveText', ['/a.txt', 'x'], 'cmd_save_text', { path: '/a.txt', content: 'x' }],
  ['sttStatus', [], 'stt_status', {}],
  ['sttInstall', ['tiny'], 'stt_install', { model: 'tiny' }],
  ['sttTranscribe', ['UklG', 'ru'], 'stt_transcribe', { wavB64: 'UklG', lang: 'ru', model: null }],
  ['sttTranscribe', ['UklG', '', 'base'], 'stt_transcribe', { wavB64: 'UklG', lang: '', model: 'base' }],
  ['ttsVoices', [], 'tts_voices', {}],
  ['ttsSpeak', ['Привет', 'ru', null, 1], 'tts_speak', { text: 'Привет', lang: 'ru', voice: null, rate: 1 }],
  ['ttsStop', [], 'tts_stop', {}],
  ['installOllama', [], 'setup_install_ollama', {}],
  ['kbAdd', [['/a', '/b']], 'kb_add_files', { paths: ['/a', '/b'] }],
  ['kbSources', [], 'kb_sources', {}],
  ['kbRemove', ['/a'], 'kb_remove', { source: '/a' }],
  ['kbSearch', ['q'], 'kb_search', { query: 'q' }],
  ['islandResetPosition', [], 'island_reset_position', {}],
  ['visionShot', [true], 'vision_shot', { hide: true }],
  ['visionOcrFile', ['/i.png'], 'vision_ocr_file', { path: '/i.png' }],
  ['visionHighlight', ['OK'], 'vision_highlight', { query: 'OK' }],
  ['visionTranslateOverlay', ['Deutsch'], 'vision_translate_overlay', { target: 'Deutsch' }],
  [
    'visionAsk',
    ['v1', 'what', ['QQ==']],
    'vision_ask',
    { reqId: 'v1', prompt: 'what', images: ['QQ=='], model: null },
  ],
  [
    'visionAsk',
    ['helper1', 'what', [], 'gemma3'],
    'vision_ask',
    { reqId: 'helper1', prompt: 'what', images: [], model: 'gemma3' },
  ],
  ['overlayHide', [], 'overlay_hide', {}],
  ['operatorRun', ['open it', 'm'], 'operator_run', { task: 'open it', model: 'm' }],
  ['operatorStop', [], 'operator_stop', {}],
  ['operatorRuns', [], 'operator_runs', {}],
  ['operatorSteps', [11], 'operator_steps', { runId: 11 }],
  ['operatorClearHistory', [], 'operator_clear_history', {}],
  ['windows', [], 'op_windows', {}],
  ['focusWindow', [77], 'op_focus', { hwnd: 77 }],
];

describe('CommandFacade', () => {
  let fake: FakeControl;
  beforeEach(() => {
    fake = installFakeBridge({});
  });

  it('has a row in the table for each of its methods', () => {
    const covered = new Set(table.map(([method]) => method));
    expect([...covered].sort()).toEqual(Object.keys(CommandFacade).sort());
  });

  it.each(table)('%s(%j) sends %s %j', async (method, args, command, sent) => {
    fake.setReply(command, { ok: 'reply' });
    const call = (CommandFacade[method] as (...a: unknown[]) => Promise<unknown>)(...args);
    await expect(call).resolves.toBe('reply');
    expect(fake.calls).toEqual([{ name: command, args: sent, at: expect.any(Number) }]);
  });

  it('passes a rejection through unchanged, without retrying', async () => {
    fake.setReply('ollama_list', [{ err: 'Ollama 500 Internal Server Error: boom' }, { ok: [] }]);
    await expect(CommandFacade.ollamaList()).rejects.toBe('Ollama 500 Internal Server Error: boom');
    expect(fake.calls.map((c) => c.name)).toEqual(['ollama_list']);
  });
});
