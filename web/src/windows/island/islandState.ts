// The island page's state for the page's whole life, the events that change it, and its two
// actions: the quick question and the translation of the selected text.
import { useEffect, useRef, useState } from 'react';
import { chatSend } from '../../api/chat';
import { quickChatId } from '../../api/data';
import { subscribe } from '../../api/events';
import { complete, ollamaList } from '../../api/ollama';
import { errorText } from '../../api/shared';
import { grabSelection } from '../../api/pc';
import { currentWindow, ignore } from '../../bridge';
import { lookupText } from '../../i18n';
import { defaultModelFor } from '../../models/defaultModel';
import { applySettings, currentSettings, type Settings } from '../../stores/settings';
import { createStore, useStoreValue } from '../../stores/store';
import { translatorPrompt } from '../../screens/translate/languages';
import {
  appendTail,
  createNoticeBoard,
  islandSize,
  nextOperatorLine,
  selectionTarget,
  type Generation,
  type IslandMode,
  type Notice,
  type VoiceState,
} from './islandLogic';
import { islandText } from './texts';

export interface IslandState {
  mode: IslandMode;
  generation: Generation;
  tail: string;
  voice: VoiceState;
  notices: Notice[];
  answer: string;
  question: string;
  busy: boolean;
  operatorLine: string;
  quickChatId: number | null;
  requestId: string;
}

const store = createStore<IslandState>({
  mode: 'bar',
  generation: { active: false },
  tail: '',
  voice: { state: 'off', text: '' },
  notices: [],
  answer: '',
  question: '',
  busy: false,
  operatorLine: '',
  quickChatId: null,
  requestId: '',
});

function patch(change: Partial<IslandState>): void {
  store.set({ ...store.get(), ...change });
}

export function useIsland<S>(select: (state: IslandState) => S): S {
  return useStoreValue(store, select);
}

// How often a part that changes with every streamed token is read again: ten times a second
// still reads as running text, and a chat streaming elsewhere costs the page little.
const TICKER_MS = 100;

/** A part that may change with every streamed token (the status line), read at most every
 * `TICKER_MS`. */
export function useIslandTicker<S>(select: (state: IslandState) => S): S {
  const [value, setValue] = useState(() => select(store.get()));
  const latest = useRef(select);
  latest.current = select;
  useEffect(() => {
    let timer: ReturnType<typeof setTimeout> | null = null;
    const read = () => {
      timer = null;
      setValue(latest.current(store.get()));
    };
    read();
    const unsubscribe = store.subscribe(() => {
      timer ??= setTimeout(read, TICKER_MS);
    });
    return () => {
      unsubscribe();
      if (timer !== null) clearTimeout(timer);
    };
  }, []);
  return value;
}

const notices = createNoticeBoard((list) => patch({ notices: list }));

export const pushNotice = (text: string) => notices.push(text);

const FOCUS_DELAY_MS = 50;

export async function setMode(mode: IslandMode): Promise<void> {
  patch({ mode });
  const window = currentWindow();
  const [inner, scale] = await Promise.all([window.innerSize(), window.scaleFactor()]);
  const size = islandSize(mode, inner.width, scale);
  await window.setSize(size.width, size.height);
  if (mode === 'ask') {
    setTimeout(() => document.querySelector<HTMLInputElement>('.island-input')?.focus(), FOCUS_DELAY_MS);
  }
}

async function knownQuickChatId(): Promise<number> {
  const known = store.get().quickChatId;
  if (known !== null) return known;
  const id = await quickChatId();
  patch({ quickChatId: id });
  return id;
}

// The model the chat would answer with: the default one, else the installed chat model it picks.
// Without one the island says why instead of asking the back end with no model at all.
async function answeringModel(): Promise<string | null> {
  const settings = currentSettings();
  if (settings.default_model) return settings.default_model;
  let model: string | null;
  try {
    model = defaultModelFor(settings, await ollamaList());
  } catch (reason) {
    pushNotice(errorText(reason));
    return null;
  }
  if (model === null) pushNotice(lookupText('noModel'));
  return model;
}

export async function quickAsk(text: string): Promise<void> {
  if (text.trim() === '') return;
  const model = await answeringModel();
  if (model === null) return;
  let chatId: number | null = null;
  let failure: string | null = null;
  try {
    chatId = await knownQuickChatId();
  } catch (reason) {
    failure = errorText(reason);
  }
  patch({ question: text, answer: failure ?? '', busy: chatId !== null });
  void setMode('answer').catch(() => {});
  if (chatId === null) return;
  const settings = currentSettings();
  try {
    await chatSend(chatId, text, [], {
      model,
      think: false,
      tools: Boolean(settings.tools) && (Boolean(settings.allow_control) || Boolean(settings.allow_files)),
      use_kb: false,
      language: String(settings.language),
    });
  } catch (reason) {
    patch({ answer: errorText(reason) });
  }
  patch({ busy: false });
}

export async function translateSelection(): Promise<void> {
  const text = (await grabSelection().catch(() => '')).trim();
  if (text === '') {
    pushNotice(islandText('selectText'));
    return;
  }
  const model = await answeringModel();
  if (model === null) return;
  const settings = currentSettings();
  const target = selectionTarget(text, String(settings.language));
  const requestId = 'isl' + Date.now();
  patch({ requestId, question: '→ ' + target, answer: '', busy: true });
  void setMode('answer').catch(() => {});
  let answer: string;
  try {
    answer = await complete(requestId, model, translatorPrompt(target), text);
  } catch (reason) {
    answer = errorText(reason);
  }
  patch({ answer, busy: false });
}

/** The page's nine subscriptions, held for its whole life. */
export function listenIslandEvents(): void {
  void subscribe('settings-changed', (payload) => applySettings(payload as Settings));
  void subscribe('gen-status', (payload) => {
    patch(payload.active ? { generation: payload, tail: '' } : { generation: payload });
  });
  void subscribe('chat-token', (payload) => {
    const state = store.get();
    patch({
      tail: appendTail(state.tail, payload.content),
      answer: payload.chat_id === state.quickChatId ? state.answer + payload.content : state.answer,
    });
  });
  void subscribe('complete-token', (payload) => {
    const state = store.get();
    if (payload.req_id === state.requestId) patch({ answer: state.answer + payload.content });
  });
  void subscribe('voice-state', (payload) => {
    patch(payload.state === 'thinking' && payload.text !== '' ? { voice: payload, question: payload.text, answer: '' } : { voice: payload });
  });
  void subscribe('notify', (payload) => pushNotice(payload.text));
  void subscribe('operator-event', (payload) => patch({ operatorLine: nextOperatorLine(store.get().operatorLine, payload) }));
  void subscribe('island-ask', () => void setMode('ask').catch(ignore));
  void subscribe('island-translate', () => void translateSelection());
}

/** The quick chat's id, asked once at start; a failure leaves it to the first question. */
export function learnQuickChatId(): void {
  knownQuickChatId().catch(() => {});
}
