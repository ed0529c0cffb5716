// The assistant beside the code: one conversation per project folder, answered by the chat engine
// with the project tools, and, when the double check is on, reviewed by a second model.
import { Send, Square, MessageSquarePlus } from 'lucide-react';
import { useCallback, useEffect, useLayoutEffect, useRef, useState } from 'react';
import { chatAddMessage, chatSend, chatStop } from '../../api/chat';
import { read as readProjectFile } from '../../api/code';
import { createChat, getMessages } from '../../api/data';
import { complete } from '../../api/ollama';
import type { MessageRow } from '../../api/types';
import { modelDisplayName } from '../../models/catalog';
import { toastError } from '../../stores/app';
import { currentSettings, updateSettings, useSettings } from '../../stores/settings';
import { beginAnswer, endAnswer, useLiveAnswer, type LiveTool } from '../../stores/stream';
import { MessageRenderer, StreamingRenderer } from '../../ui/markdown';
import { ModelIcon } from '../../ui/ModelIcon';
import {
  codeModelFor,
  FIX_TASK,
  pickableModels,
  projectChatOpts,
  projectContent,
  ProjectStarters,
  REVIEW_SYSTEM,
  reviewBlocks,
  reviewFiles,
  reviewMessage,
  reviewModelFor,
  reviewPrompt,
  reviewTask,
  toolLine,
  userText,
} from './agentLogic';
import { codeText } from './texts';
import { folderName } from './workspaceLogic';
import { Select } from '../../ui/Select';

export interface ProjectAgentProps {
  root: string;
  currentPath: string;
  /** Names of the installed models. */
  models: string[];
}

const THINKING_TAIL = 400;
const LIVE_MARKS: Record<LiveTool['status'], string> = { running: '…', error: '✕', done: '✓' };

function ToolLines(props: { lines: { name: string; args: unknown; mark: string }[] }) {
  return (
    <>
      {props.lines.map((tool, index) => {
        const line = toolLine(tool.name, tool.args, tool.mark);
        return (
          <div className="tool-line" key={index}>
            {line.mark} {line.name} {line.target}
          </div>
        );
      })}
    </>
  );
}

function StoredMessage(props: { message: MessageRow; last: boolean; onFix: () => void }) {
  const { message } = props;
  if (message.role === 'user') {
    return <div className="agent-msg user">{userText(message.content)}</div>;
  }
  const tools = Array.isArray(message.meta?.tools) ? message.meta.tools : [];
  return (
    <div className="agent-msg assistant">
      <ToolLines lines={tools.map((tool) => ({ name: tool.name, args: tool.args, mark: tool.ok ? '✓' : '✕' }))} />
      <MessageRenderer text={message.content} />
      {props.last && message.meta?.review === true && (
        <button className="btn small fix-findings" onClick={props.onFix}>
          {codeText('fixFindings')}
        </button>
      )}
    </div>
  );
}

export function ProjectAgent({ root, currentPath, models }: ProjectAgentProps) {
  const settings = useSettings();
  const [chatId, setChatId] = useState<number | null>(null);
  const [messages, setMessages] = useState<MessageRow[]>([]);
  const [input, setInput] = useState('');
  const [reviewing, setReviewing] = useState(false);
  const live = useLiveAnswer(chatId);
  const answering = live?.active === true;
  const busy = answering || reviewing;
  const codeModel = codeModelFor(settings, models);

  // The chat whose messages are on screen: a late answer for another chat is dropped.
  const shownChat = useRef<number | null>(null);
  const loadMessages = useCallback(async (id: number | null) => {
    shownChat.current = id;
    if (id == null) {
      setMessages([]);
      return;
    }
    const found = await getMessages(id).catch(() => []);
    if (shownChat.current === id) setMessages(found);
  }, []);

  useEffect(() => {
    const id = currentSettings().code_chats?.[root] ?? null;
    setChatId(id);
    void loadMessages(id);
  }, [root, loadMessages]);

  // The stored answer replaces the live one once its `chat-done` has come.
  const wasAnswering = useRef({ chatId, answering });
  useEffect(() => {
    const before = wasAnswering.current;
    wasAnswering.current = { chatId, answering };
    if (chatId != null && before.chatId === chatId && before.answering && !answering) void loadMessages(chatId);
  }, [chatId, answering, loadMessages]);

  const list = useRef<HTMLDivElement>(null);
  useLayoutEffect(() => {
    list.current?.scrollTo(0, list.current.scrollHeight);
  }, [messages, live?.content, live?.tools.length]);

  const review = async (id: number) => {
    try {
      const stored = await getMessages(id);
      const files = reviewFiles(stored);
      if (files.length === 0) return;
      const reviewer = reviewModelFor(currentSettings(), models, codeModelFor(currentSettings(), models));
      if (!reviewer) return;
      setReviewing(true);
      const texts = await Promise.all(files.map((path) => readProjectFile(root, path).catch(() => '')));
      const blocks = reviewBlocks(files.map((path, index) => ({ path, text: texts[index] })));
      const answer = await complete(`rev${Date.now()}`, reviewer, REVIEW_SYSTEM, reviewPrompt(reviewTask(stored), blocks));
      const { content, meta } = reviewMessage(answer);
      await chatAddMessage(id, 'assistant', content, [], meta);
      await loadMessages(id);
    } catch (reason) {
      toastError(reason);
    } finally {
      setReviewing(false);
    }
  };

  const sendTask = async (task?: string) => {
    const text = (task ?? input).trim();
    if (!text || busy || !codeModel) return;
    let id = chatId;
    if (id == null) {
      try {
        id = await createChat(`Код: ${folderName(root)}`, null, null);
      } catch {
        return;
      }
      setChatId(id);
      shownChat.current = id;
      await updateSettings({ code_chats: { ...currentSettings().code_chats, [root]: id } }).catch(toastError);
    }
    setInput('');
    beginAnswer(id);
    setMessages((shown) => [
      ...shown,
      { id: -1, role: 'user', content: text, thinking: '', images: [], meta: null, created_at: Date.now() },
    ]);
    const opts = projectChatOpts(currentSettings(), codeModel, root);
    try {
      await chatSend(id, projectContent(text, root, currentPath), [], opts);
    } catch (reason) {
      toastError(reason);
      endAnswer(id);
      await loadMessages(id);
      return;
    }
    await loadMessages(id);
    if (currentSettings().code_review) await review(id);
  };

  const newConversation = () => {
    const chats = { ...currentSettings().code_chats };
    delete chats[root];
    setChatId(null);
    void loadMessages(null);
    updateSettings({ code_chats: chats }).catch(toastError);
  };

  const send = (task?: string) => void sendTask(task);
  const choices = pickableModels(codeModel, models);
  const last = messages.at(-1);

  return (
    <div className="glass code-agent">
      <div className="code-agent-head">
        <ModelIcon id="script" size={14} glow />
        <Select
          className="code-model"
          value={codeModel ?? ''}
          onChange={(picked) => updateSettings({ code_model: picked }).catch(toastError)}
        >
          {choices.map((name) => (
            <option key={name} value={name}>
              {modelDisplayName(name, settings)}
            </option>
          ))}
        </Select>
        {chatId != null && (
          <button className="btn small new-conversation" onClick={newConversation}>
            <MessageSquarePlus size={13} /> {codeText('newConversation')}
          </button>
        )}
      </div>

      <div className="agent-msgs" ref={list}>
        {messages.length === 0 && !busy && (
          <div className="agent-starters">
            <div className="sub">{codeText('whatToDo')}</div>
            {ProjectStarters.map((starter) => (
              <button className="btn small starter" key={starter.title} onClick={() => send(starter.task)}>
                {starter.title}
              </button>
            ))}
          </div>
        )}
        {messages.map((message, index) => (
          <StoredMessage
            key={`${message.id}:${index}`}
            message={message}
            last={message === last}
            onFix={() => send(FIX_TASK)}
          />
        ))}
        {answering && live && (
          <div className="agent-msg assistant live">
            <ToolLines lines={live.tools.map((tool) => ({ name: tool.name, args: tool.args, mark: LIVE_MARKS[tool.status] }))} />
            {live.content === '' && live.thinking !== '' && (
              <div className="agent-thinking">{live.thinking.slice(-THINKING_TAIL)}</div>
            )}
            <StreamingRenderer text={live.content} />
            <span className="cursor" />
          </div>
        )}
        {reviewing && <div className="sub agent-reviewing">{codeText('reviewing')}</div>}
      </div>

      <div className="code-agent-composer">
        <textarea
          rows={2}
          value={input}
          placeholder={codeText('taskPlaceholder')}
          onChange={(event) => setInput(event.target.value)}
          onKeyDown={(event) => {
            if (event.key === 'Enter' && !event.shiftKey && !event.nativeEvent.isComposing) {
              event.preventDefault();
              send();
            }
          }}
        />
        <div className="code-agent-bar">
          <label className="switch review-switch" title={codeText('doubleCheckTip')}>
            <input
              type="checkbox"
              checked={settings.code_review === true}
              onChange={(event) => updateSettings({ code_review: event.target.checked }).catch(toastError)}
            />
            {codeText('doubleCheck')}
          </label>
          {busy ? (
            <button
              className="icon-btn stop"
              title={codeText('stop')}
              onClick={() => chatId != null && chatStop(chatId).catch(toastError)}
            >
              <Square size={14} />
            </button>
          ) : (
            <button
              className="icon-btn send"
              title={codeText('send')}
              disabled={!input.trim() || !codeModel}
              onClick={() => send()}
            >
              <Send size={14} />
            </button>
          )}
        </div>
      </div>
    </div>
  );
}
