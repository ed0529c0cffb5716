// The main window's application store: lists, server status, the current view and the toasts.
import { listAgents, listChats, listProjects, listPrompts } from '../api/data';
import { ollamaList, ollamaStatus } from '../api/ollama';
import { errorText } from '../api/shared';
import type { Agent, ChatRow, OllamaModelInfo, OllamaStatus, Project, Prompt } from '../api/types';
import { createStore, useStoreValue } from './store';

export type ViewId =
  | 'chat'
  | 'code'
  | 'operator'
  | 'vision'
  | 'studio'
  | 'models'
  | 'translate'
  | 'knowledge'
  | 'library'
  | 'memory'
  | 'system'
  | 'settings';

export interface Toast {
  id: number;
  text: string;
  error: boolean;
}

export interface AppState {
  chats: ChatRow[];
  projects: Project[];
  agents: Agent[];
  prompts: Prompt[];
  models: OllamaModelInfo[];
  ollama: OllamaStatus | null;
  view: ViewId;
  chatId: number | null;
  toasts: Toast[];
  composerInsert: string | null;
}

const TOAST_MS = 3500;
const ERROR_TOAST_MS = 7000;

const store = createStore<AppState>({
  chats: [],
  projects: [],
  agents: [],
  prompts: [],
  models: [],
  ollama: null,
  view: 'chat',
  chatId: null,
  toasts: [],
  composerInsert: null,
});

export function getApp(): AppState {
  return store.get();
}

/** Replaces the patch's fields; the other fields keep their identity. */
export function setApp(patch: Partial<AppState>): void {
  store.set({ ...store.get(), ...patch });
}

export function useApp<S>(select: (app: AppState) => S): S {
  return useStoreValue(store, select);
}

export function setView(view: ViewId, chatId?: number | null): void {
  setApp(chatId === undefined ? { view } : { view, chatId });
}

export async function reloadChats(): Promise<void> {
  setApp({ chats: await listChats() });
}

export async function reloadProjects(): Promise<void> {
  setApp({ projects: await listProjects() });
}

export async function reloadAgents(): Promise<void> {
  setApp({ agents: await listAgents() });
}

export async function reloadPrompts(): Promise<void> {
  setApp({ prompts: await listPrompts() });
}

/** Brings the installed models up to date; answers whether it changed any. */
export type BrandedModelPass = (models: OllamaModelInfo[]) => Promise<boolean>;

let brandedModelPass: BrandedModelPass | null = null;
let brandedPassRunning = false;

export function setBrandedModelPass(pass: BrandedModelPass | null): void {
  brandedModelPass = pass;
}

/** Reads the model server's status and models into the store and answers the status. */
export async function refreshServer(): Promise<OllamaStatus | null> {
  const status = await ollamaStatus().catch(() => null);
  let models: OllamaModelInfo[] = [];
  if (status?.running) models = await ollamaList().catch(() => []);
  setApp({ ollama: status, models });
  if (status?.running && models.length > 0 && brandedModelPass && !brandedPassRunning) {
    brandedPassRunning = true;
    try {
      if (await brandedModelPass(models)) {
        const fresh = await ollamaList().catch(() => null);
        if (fresh) setApp({ models: fresh });
      }
    } finally {
      brandedPassRunning = false;
    }
  }
  return status;
}

let toastCounter = 0;

export function showToast(text: string, error = false): void {
  const id = ++toastCounter;
  setApp({ toasts: [...store.get().toasts, { id, text, error }] });
  setTimeout(
    () => setApp({ toasts: store.get().toasts.filter((toast) => toast.id !== id) }),
    error ? ERROR_TOAST_MS : TOAST_MS,
  );
}

/** Shows a rejected call's reason as an error toast: the catch of every call whose failure the
 * user must see. */
export function toastError(reason: unknown): void {
  showToast(errorText(reason), true);
}
