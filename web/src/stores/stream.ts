// The answers the chat engine is producing right now, one record per chat, fed by the four chat
// events. Nothing here is stored: when an answer ends, the chat's stored messages take its place.
import { useEffect, useReducer, useSyncExternalStore } from 'react';
import { subscribe, type EventPayloads } from '../api/events';

export interface LiveTool {
  name: string;
  args: unknown;
  status: 'running' | 'done' | 'error';
  /** Absent while running. */
  result?: string;
}

export interface LiveAnswer {
  active: boolean;
  /** The answer so far, with a blank line after each tool call. */
  content: string;
  thinking: string;
  tools: LiveTool[];
  notices: string[];
}

const PARAGRAPH_BREAK = '\n\n';

// Records are replaced whole on every change, so a reader may keep the one it drew.
const answers = new Map<number, LiveAnswer>();
const subscribers = new Set<() => void>();
let changes = 0;
let listening = false;

function emptyAnswer(active: boolean, notices: string[] = []): LiveAnswer {
  return { active, content: '', thinking: '', tools: [], notices };
}

/** Whether the change being announced is only more text of an answer. */
let lastChangeIsToken = false;

function notify(tokenOnly = false): void {
  lastChangeIsToken = tokenOnly;
  changes += 1;
  for (const subscriber of [...subscribers]) subscriber();
}

function update(chatId: number, change: (answer: LiveAnswer) => LiveAnswer, tokenOnly = false): void {
  answers.set(chatId, change(answers.get(chatId) ?? emptyAnswer(false)));
  notify(tokenOnly);
}

/** A sender is about to start an answer: the chat's previous answer and notices go. */
export function beginAnswer(chatId: number): void {
  answers.set(chatId, emptyAnswer(true));
  notify();
}

/** No `chat-done` will come for the chat's answer (its send failed): it stops, its texts stay. */
export function endAnswer(chatId: number): void {
  const answer = answers.get(chatId);
  if (!answer) return;
  answers.set(chatId, { ...answer, active: false });
  notify();
}

/** The stored messages have taken the finished answer's place; its notices stay in view. */
export function clearAnswer(chatId: number): void {
  const answer = answers.get(chatId);
  if (!answer || answer.active) return;
  answers.set(chatId, emptyAnswer(false, answer.notices));
  notify();
}

export function getAnswer(chatId: number | null | undefined): LiveAnswer | undefined {
  return chatId == null ? undefined : answers.get(chatId);
}

function subscribeToChanges(subscriber: () => void): () => void {
  subscribers.add(subscriber);
  return () => {
    subscribers.delete(subscriber);
  };
}

/** Redraws the component on every change of any chat's answer. */
export function useLiveAnswer(chatId: number | null | undefined): LiveAnswer | undefined {
  useSyncExternalStore(subscribeToChanges, () => changes);
  return getAnswer(chatId);
}

// After a drawing of the answer the window rests for this many times the drawing's own time
// before the next one: a short answer is drawn every frame, while a long one, whose drawing and
// the layout and paint behind it take a good part of a frame, is drawn every second or third
// frame, and on a loaded machine the drawing backs off instead of taking the whole thread.
const REST_PER_DRAWING = 4;
// However costly the last drawing was, the rest ends by then, so the text never stands still
// for long; a frame's wait for the next animation frame still fits under a quarter second.
const MAX_REST_MS = 200;

/** Times the drawings of a live answer; the next drawing for new tokens waits for `ready`. */
export class DrawingPace {
  private started = 0;
  private resumeAt = 0;

  /** Called as the drawing begins (the component's render). */
  start(now = performance.now()): void {
    this.started = now;
  }

  /** Called once the drawing is in the page (a layout effect, after any layout it forces). */
  end(now = performance.now()): void {
    this.resumeAt = now + Math.min((now - this.started) * REST_PER_DRAWING, MAX_REST_MS);
  }

  ready(now = performance.now()): boolean {
    return now >= this.resumeAt;
  }
}

/** Redraws the component for a view of the whole answer: for new tokens on the first frame the
 * pace allows, so the tokens that arrive meanwhile cost one drawing, and at once for every other
 * change (an answer begun, ended or cleared, a tool, a notice). */
export function useLiveAnswerPerFrame(chatId: number | null | undefined, pace: DrawingPace): LiveAnswer | undefined {
  const [, redraw] = useReducer((count: number) => count + 1, 0);
  useEffect(() => {
    let frame: number | null = null;
    const onFrame = () => {
      frame = pace.ready() ? null : requestAnimationFrame(onFrame);
      if (frame === null) redraw();
    };
    const unsubscribe = subscribeToChanges(() => {
      if (lastChangeIsToken) {
        frame ??= requestAnimationFrame(onFrame);
        return;
      }
      if (frame !== null) cancelAnimationFrame(frame);
      frame = null;
      redraw();
    });
    return () => {
      unsubscribe();
      if (frame !== null) cancelAnimationFrame(frame);
    };
  }, [pace]);
  return getAnswer(chatId);
}

/** Redraws the component only when the selected part of the chat's answer changes; the part
 * must be a value compared by identity, such as a flag. */
export function useLiveAnswerPart<S>(chatId: number | null | undefined, select: (answer: LiveAnswer | undefined) => S): S {
  return useSyncExternalStore(subscribeToChanges, () => select(getAnswer(chatId)));
}

function appendToken({ chat_id, content, thinking }: EventPayloads['chat-token']): void {
  update(
    chat_id,
    (answer) => ({
      ...answer,
      active: true,
      content: answer.content + content,
      thinking: answer.thinking + thinking,
    }),
    // The first token starts the answer: that shows at once.
    answers.get(chat_id)?.active === true,
  );
}

function recordTool(event: EventPayloads['chat-tool']): void {
  update(event.chat_id, (answer) => {
    const tools = [...answer.tools];
    const running = tools.findIndex((tool) => tool.name === event.name && tool.status === 'running');
    if (running >= 0 && event.status !== 'running') {
      tools[running] = { ...tools[running], status: event.status, result: event.result };
    } else {
      tools.push({ name: event.name, args: event.args, status: event.status, result: event.result });
    }
    // The text streamed after a tool call starts a new paragraph.
    const content =
      answer.content !== '' && !answer.content.endsWith(PARAGRAPH_BREAK)
        ? answer.content + PARAGRAPH_BREAK
        : answer.content;
    return { ...answer, tools, content };
  });
}

function addNotice({ chat_id, text }: EventPayloads['chat-notice']): void {
  update(chat_id, (answer) => ({ ...answer, notices: [...answer.notices, text] }));
}

/**
 * Feeds the store from the chat events for the page's life. Only the first call subscribes;
 * `onDone` runs after every `chat-done`, with the engine's error text or null.
 */
export async function listenChatEvents(
  onDone: (chatId: number, error: string | null) => void,
): Promise<void> {
  if (listening) return;
  listening = true;
  await Promise.all([
    subscribe('chat-token', appendToken),
    subscribe('chat-tool', recordTool),
    subscribe('chat-notice', addNotice),
    subscribe('chat-done', ({ chat_id, error }) => {
      update(chat_id, (answer) => ({ ...answer, active: false }));
      onDone(chat_id, error);
    }),
  ]);
}
