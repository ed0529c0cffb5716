// The open chat's messages, drawing only the rows in view, and below them the answer that is
// streaming. A reader near the bottom follows new text; one who scrolled up stays where he is.
import { useCallback, useLayoutEffect, useRef, useState } from 'react';
import { deleteMessage } from '../../api/data';
import { lookupText } from '../../i18n';
import { setView, useApp } from '../../stores/app';
import { pipelineFor } from '../../stores/pipeline';
import { DrawingPace, useLiveAnswerPerFrame } from '../../stores/stream';
import { StreamingRenderer } from '../../ui/markdown';
import { ModelIcon } from '../../ui/ModelIcon';
import { PipelineChips } from './PipelineChips';
import { saveCode } from './saveCode';
import { loadMessages, regenerateLast } from './send';
import { patchSession, useChatSession, useSessionValue } from './session';
import { StoredRows } from './StoredRows';
import { ToolChips } from './ToolChips';
import { WelcomeSuggestions } from './welcome';
import { chatText } from './texts';

/** Closer to the bottom than this, the list follows new content. */
export const FOLLOW_DISTANCE_PX = 240;

export function MessageList() {
  const session = useChatSession();
  const messages = useSessionValue((state) => state.messages);
  const messagesChatId = useSessionValue((state) => state.messagesChatId);
  const chatId = useApp((app) => app.chatId);
  const running = useApp((app) => app.ollama?.running === true);
  // Tokens may come faster than frames; they are drawn at most once per frame, less often while
  // a drawing of the answer is costly.
  const [pace] = useState(() => new DrawingPace());
  pace.start();
  const live = useLiveAnswerPerFrame(chatId, pace);
  const pipeline = pipelineFor(chatId);
  const scroller = useRef<HTMLDivElement>(null);
  const streaming = live?.active === true;
  // A finished answer stays in its bubble until the stored messages have taken its place.
  const bubble = live && (streaming || live.content !== '' || live.thinking !== '' || live.tools.length > 0);
  const content = live?.content ?? '';
  const thinking = live?.thinking ?? '';
  const stepRunning = pipeline?.steps.some((step) => step.status === 'run') === true;

  // Measured before the paint, so a reader near the bottom never sees the list fall behind.
  const nearBottom = useRef(true);
  const follow = useCallback(() => {
    const element = scroller.current;
    if (element && nearBottom.current) element.scrollTop = element.scrollHeight;
  }, []);
  useLayoutEffect(follow, [follow, messages, content, thinking, live?.tools.length]);
  // After the rows' effects and the layout the scrolling forced: the drawing is complete.
  useLayoutEffect(() => pace.end());

  // A chat just opened shows its end, wherever the reader was in the chat before it.
  const shownChat = useRef(messagesChatId);
  if (shownChat.current !== messagesChatId) {
    shownChat.current = messagesChatId;
    nearBottom.current = true;
  }

  const onScroll = () => {
    const element = scroller.current;
    if (element) nearBottom.current = element.scrollHeight - element.scrollTop - element.clientHeight < FOLLOW_DISTANCE_PX;
  };

  // Stable, so the rows already drawn are not drawn again while an answer streams.
  const reload = useCallback(() => {
    if (chatId != null) void loadMessages(session, chatId);
  }, [session, chatId]);
  const remove = useCallback((id: number) => deleteMessage(id).then(reload, () => {}), [reload]);
  const regenerate = useCallback(() => void regenerateLast(session), [session]);

  return (
    <div className="messages" ref={scroller} onScroll={onScroll}>
      {!running && (
        <div className="notice">
          {lookupText('ollamaOff')}.{' '}
          <button className="btn small" onClick={() => setView('models')}>
            {lookupText('models')} →
          </button>
        </div>
      )}
      {messages.length === 0 && !bubble ? (
        <div className="hero">
          <ModelIcon id="auto" size={26} />
          <h1>{lookupText('welcome')}</h1>
          <div className="sub">{lookupText('welcomeSub')}</div>
          <div className="suggestions">
            {WelcomeSuggestions.map((key) => {
              const text = chatText(key);
              return (
                <button key={key} className="btn" onClick={() => patchSession(session, { text })}>
                  {text}
                </button>
              );
            })}
          </div>
        </div>
      ) : (
        <StoredRows
          key={messagesChatId ?? 'new'}
          messages={messages}
          scroller={scroller}
          follow={follow}
          onRegenerate={regenerate}
          onDelete={remove}
          onRated={reload}
        />
      )}
      <div className="msg-wrap">
        {!streaming && stepRunning && pipeline && (
          <div className="msg assistant">
            <div className="avatar">✦</div>
            <div className="bubble">
              <PipelineChips steps={pipeline.steps} system={pipeline.system} mode={pipeline.mode} live />
            </div>
          </div>
        )}
        {live?.notices.map((notice, index) => (
          <div className="notice" key={index}>
            {notice}
          </div>
        ))}
        {bubble && (
          <div className="msg assistant live">
            <div className="avatar">✦</div>
            <div className="bubble">
              {pipeline && <PipelineChips steps={pipeline.steps} system={pipeline.system} mode={pipeline.mode} live />}
              {thinking && (
                <details className="think" open={content === ''}>
                  <summary>{lookupText('thinking')} …</summary>
                  {thinking}
                </details>
              )}
              {live.tools.length > 0 && <ToolChips tools={live.tools} />}
              {content !== '' && <StreamingRenderer text={content} onSave={saveCode} />}
              {streaming && <span className="cursor" />}
            </div>
          </div>
        )}
      </div>
    </div>
  );
}
