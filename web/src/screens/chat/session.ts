// The chat screen's working state: the composer's input, the shown messages and the last route.
// It lives while the screen is mounted; the send paths and the voice turns read and change it.
import { createContext, useContext } from 'react';
import type { MessageRow } from '../../api/types';
import type { Route } from '../../models/router';
import { createStore, useStoreValue, type Store } from '../../stores/store';
import type { Attachment } from './attachments';

export interface ChatSessionState {
  text: string;
  attachments: Attachment[];
  useKb: boolean;
  /** Chosen in the header while no chat is open; the new chat gets them. */
  pendingAgent: number | null;
  pendingProject: number | null;
  /** The open chat's stored messages, plus a sent question (id -1) until the next load. */
  messages: MessageRow[];
  /** The chat `messages` belong to: while another chat's are loading, the old ones stay shown. */
  messagesChatId: number | null;
  /** The route of the last single-model send, for the model pill. */
  lastRoute: Route | null;
  listening: boolean;
  voiceConversation: boolean;
  /** A send or regeneration is being set up: another one waits for it to start or be refused. */
  sending: boolean;
}

export type ChatSession = Store<ChatSessionState>;

export function createChatSession(): ChatSession {
  return createStore<ChatSessionState>({
    text: '',
    attachments: [],
    useKb: false,
    pendingAgent: null,
    pendingProject: null,
    messages: [],
    messagesChatId: null,
    lastRoute: null,
    listening: false,
    voiceConversation: false,
    sending: false,
  });
}

export function patchSession(session: ChatSession, patch: Partial<ChatSessionState>): void {
  session.set({ ...session.get(), ...patch });
}

export const ChatSessionContext = createContext<ChatSession | null>(null);

export function useChatSession(): ChatSession {
  const session = useContext(ChatSessionContext);
  if (!session) throw new Error('chat session outside the chat screen');
  return session;
}

export function useSessionValue<S>(select: (state: ChatSessionState) => S): S {
  return useStoreValue(useChatSession(), select);
}
