// Event subscription and broadcast. Payload types of the events the pages listen to or send.
import { emit, listen } from '../bridge';
import type { Unlisten } from '../bridge';
import type { MessageMeta } from './types';

export interface OverlayItem {
  x: number;
  y: number;
  w: number;
  h: number;
  label: string;
  text: string;
}

export interface EventPayloads {
  'chat-token': { chat_id: number; content: string; thinking: string };
  'chat-tool': {
    chat_id: number;
    name: string;
    args: unknown;
    status: 'running' | 'done' | 'error';
    result?: string;
  };
  'chat-notice': { chat_id: number; text: string };
  'chat-done': { chat_id: number; meta: MessageMeta; error: string | null };
  'code-changed': { path: string };
  'gen-status': {
    active: boolean;
    model: string;
    chat_id?: number;
    tps?: number;
    task?: string;
    operator?: boolean;
  };
  'settings-changed': Record<string, unknown>;
  notify: { text: string };
  'voice-activate': null;
  'voice-state': { state: 'off' | 'wake' | 'listening' | 'thinking' | 'speaking'; text: string };
  'admin-auto': { chat_id: number; tool: string; details: string };
  'tool-confirm': { id: string; chat_id: number; tool: string; details: string };
  'pull-progress': {
    name: string;
    status: string | null;
    completed?: number | null;
    total?: number | null;
    error?: string;
  };
  'import-progress': { stage: 'hash' | 'upload' | 'create' | 'done'; completed?: number; total?: number };
  'download-progress': {
    what: string;
    completed?: number;
    total?: number;
    done?: boolean;
    installing?: boolean;
  };
  'render-progress': { step: number; total: number };
  'complete-token': { req_id: string; content: string };
  'operator-event': { run_id: number | null; kind: string; data: unknown };
  'kb-progress':
    | { file: string; file_index: number; files: number; done: number; total: number }
    | { file: string; error: string };
  'memory-changed': null;
  'island-ask': null;
  'island-translate': null;
  'overlay-draw': { items: OverlayItem[]; mode: 'translate' | 'highlight' | 'clear'; ttl: number };
  drop: { paths: string[] };
}

export type EventName = keyof EventPayloads;

/** Subscribes to an event of this window; answers the removal function. */
export function subscribe<E extends EventName>(
  event: E,
  handler: (payload: EventPayloads[E]) => void,
): Promise<Unlisten> {
  return listen<EventPayloads[E]>(event, handler);
}

/** Sends an event to every window, this one included. */
export function broadcast<E extends EventName>(event: E, payload: EventPayloads[E]): Promise<void> {
  return emit(event, payload);
}
