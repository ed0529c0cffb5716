// The view "chat": the open chat's header, the answering model, its messages and the composer.
import { useEffect, useRef, useState } from 'react';
import { useApp } from '../../stores/app';
import { clearAnswer, useLiveAnswerPart } from '../../stores/stream';
import { isActive } from './liveParts';
import { ActiveModelPill } from './ActiveModelPill';
import { ChatHeader } from './ChatHeader';
import { Composer } from './Composer';
import { MessageList } from './MessageList';
import { loadMessages, settleAnswer, takeCreatedBySend } from './send';
import { ChatSessionContext, createChatSession, patchSession, type ChatSession } from './session';

function useMessageLoading(session: ChatSession): void {
  const chatId = useApp((app) => app.chatId);
  const active = useLiveAnswerPart(chatId, isActive);

  useEffect(() => {
    if (chatId == null) {
      patchSession(session, { messages: [], messagesChatId: null });
      return;
    }
    if (takeCreatedBySend(chatId)) return;
    void loadMessages(session, chatId);
    clearAnswer(chatId);
  }, [chatId, session]);

  // The stored answer replaces the live bubble once it has arrived.
  const wasActive = useRef({ chatId, active });
  useEffect(() => {
    const before = wasActive.current;
    wasActive.current = { chatId, active };
    if (chatId != null && before.chatId === chatId && before.active && !active) void settleAnswer(session, chatId);
  }, [chatId, active, session]);
}

function ChatView(props: { session: ChatSession }) {
  useMessageLoading(props.session);
  return (
    <div className="main glass chat">
      <ChatHeader />
      <ActiveModelPill />
      <MessageList />
      <Composer />
    </div>
  );
}

export function ChatScreen() {
  const [session] = useState(createChatSession);
  return (
    <ChatSessionContext.Provider value={session}>
      <ChatView session={session} />
    </ChatSessionContext.Provider>
  );
}
