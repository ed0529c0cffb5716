// Decisions of the message view: what a regeneration removes and resends, and the meta line.
import type { MessageMeta, MessageRow } from '../../api/types';
import { identifyModel, learnedVersion } from '../../models/catalog';
import type { Settings } from '../../stores/settings';
import { chatText } from './texts';

/** Where the orchestrator's module results start inside a stored question. */
export const MODULE_BLOCK_MARK =
  '\n\n[Результаты модулей Norvala — используй их в ответе, не пересказывай служебные пометки]\n';

export interface Regeneration {
  /** The last user message and everything after it, in list order. */
  remove: number[];
  question: string;
}

/** The last exchange: an orchestrator answer is followed by result and verification entries, so
 * everything after the question goes, and the question is resent without its module notes. */
export function regeneration(messages: readonly MessageRow[]): Regeneration | null {
  let last = -1;
  for (let index = messages.length - 1; index >= 0; index -= 1) {
    if (messages[index].role === 'user') {
      last = index;
      break;
    }
  }
  if (last < 0) return null;
  const content = messages[last].content;
  const mark = content.indexOf(MODULE_BLOCK_MARK);
  return {
    remove: messages.slice(last).map((message) => message.id),
    question: mark < 0 ? content : content.slice(0, mark),
  };
}

export function modelLabel(model: string, settings: Settings): string {
  const known = identifyModel(model, settings);
  return known ? `${known.family.name} ${learnedVersion(known.family.id, settings)}` : model;
}

export function metaLine(meta: MessageMeta | null, settings: Settings): string {
  const parts = [meta?.model ? modelLabel(meta.model, settings) : ''];
  if (meta?.tokens) parts.push(`· ${meta.tokens} ток.`);
  if (meta?.tps) parts.push(`· ${meta.tps} ток/с`);
  let line = parts.filter((part) => part !== '').join(' ');
  if (meta?.stopped) line += ' · ' + chatText('stopped');
  return line;
}

const USER_SHOWN_CHARS = 1500;

export function shownUserContent(content: string): string {
  return content.length > USER_SHOWN_CHARS ? content.slice(0, USER_SHOWN_CHARS) + '…' : content;
}
