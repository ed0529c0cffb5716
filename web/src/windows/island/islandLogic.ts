// The island's decisions as plain functions: its size per mode, the translation target, the
// streamed-text tail, the operator line and the status line.

export type IslandMode = 'bar' | 'ask' | 'answer';

export interface Notice {
  id: number;
  text: string;
}

export interface Generation {
  active: boolean;
  model?: string;
  tps?: number;
}

export interface VoiceState {
  state: string;
  text: string;
}

const MIN_WIDTH = 320;
const EXPANDED_HEIGHT = 360;
const BAR_HEIGHT = 64;

/** The window's logical size in a mode: the width kept (at least 320), the height by the mode. */
export function islandSize(mode: IslandMode, innerWidth: number, scale: number): { width: number; height: number } {
  return {
    width: Math.max(MIN_WIDTH, innerWidth / (scale || 1)),
    height: mode === 'bar' ? BAR_HEIGHT : EXPANDED_HEIGHT,
  };
}

const CYRILLIC = /[а-яёіїєґ]/i;

/** Cyrillic text goes into English; anything else into the interface's language, English
 * interfaces getting Russian. */
export function selectionTarget(text: string, language: string): string {
  if (CYRILLIC.test(text)) return 'English';
  return language === 'uk' ? 'Українська' : 'Русский';
}

const TAIL_LENGTH = 120;

export function appendTail(tail: string, content: string): string {
  const joined = tail + content;
  return joined.length > TAIL_LENGTH ? joined.slice(joined.length - TAIL_LENGTH) : joined;
}

const ARGS_LENGTH = 60;

function record(value: unknown): Record<string, unknown> {
  return value !== null && typeof value === 'object' && !Array.isArray(value) ? (value as Record<string, unknown>) : {};
}

/** The one-line mirror of a running operator after one of its events. */
export function nextOperatorLine(line: string, event: { kind: string; data: unknown }): string {
  const data = record(event.data);
  switch (event.kind) {
    case 'status':
      return data.status === 'running' ? String(data.task ?? '') : '';
    case 'action':
      return `${String(data.name ?? '')} ${(JSON.stringify(data.args ?? {}) ?? '').slice(0, ARGS_LENGTH)}`;
    case 'stop':
      return '';
    default:
      return line;
  }
}

export interface StatusTexts {
  listening: string;
  thinking: string;
  speaking: string;
  wake: string;
}

export interface StatusSource {
  operatorLine: string;
  voice: VoiceState;
  generation: Generation;
  tail: string;
  notices: readonly Notice[];
}

/** The bar's one line: the first of these that applies. */
export function statusLine(source: StatusSource, texts: StatusTexts): string {
  if (source.operatorLine !== '') return source.operatorLine;
  if (source.voice.state === 'listening') return texts.listening;
  if (source.voice.state === 'thinking') return texts.thinking;
  if (source.voice.state === 'speaking') return texts.speaking;
  if (source.generation.active) {
    return source.tail !== '' ? source.tail.replace(/\s+/g, ' ') : `${source.generation.model ?? ''} …`;
  }
  if (source.notices.length > 0) return source.notices[source.notices.length - 1].text;
  if (source.voice.state === 'wake') return texts.wake;
  const tps = source.generation.tps;
  return tps ? `Norvala · ${tps} ток/с` : 'Norvala';
}

export const NOTICE_MS = 5000;

/** Notices, newest last, each removed `NOTICE_MS` after it came. */
export function createNoticeBoard(onChange: (notices: Notice[]) => void) {
  let notices: Notice[] = [];
  let lastId = 0;
  return {
    push(text: string): void {
      const id = ++lastId;
      notices = [...notices, { id, text }];
      onChange(notices);
      setTimeout(() => {
        notices = notices.filter((notice) => notice.id !== id);
        onChange(notices);
      }, NOTICE_MS);
    },
  };
}
