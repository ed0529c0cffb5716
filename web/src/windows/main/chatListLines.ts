// The chat list's lines: the search results, or the projects with their chats followed by the
// chats without one.
import type { ChatRow, Project } from '../../api/types';
import { lookupText } from '../../i18n';
import { mainText } from './texts';

/** One line of the chat list: a group title, a project's row, or a chat's row. */
export type ChatListLine =
  | { kind: 'title'; key: string; text: string; addsProject: boolean }
  | { kind: 'project'; key: string; project: Project; expanded: boolean }
  | { kind: 'chat'; key: string; chat: ChatRow; indent: boolean };

const title = (text: string, addsProject = false): ChatListLine => ({
  kind: 'title',
  key: `title:${text}`,
  text,
  addsProject,
});
const chatLine = (chat: ChatRow, indent: boolean): ChatListLine => ({ kind: 'chat', key: `chat:${chat.id}`, chat, indent });

export function foundLines(chats: ChatRow[]): ChatListLine[] {
  return [title(mainText('found')), ...chats.map((chat) => chatLine(chat, false))];
}

export function linesByProject(chats: ChatRow[], projects: Project[], collapsed: ReadonlySet<number>): ChatListLine[] {
  const known = new Set(projects.map((project) => project.id));
  const byProject = new Map<number | null, ChatRow[]>();
  for (const chat of chats) {
    // A chat of a project the list does not hold (its load failed) stays in view.
    const key = chat.project_id !== null && known.has(chat.project_id) ? chat.project_id : null;
    const group = byProject.get(key);
    if (group) group.push(chat);
    else byProject.set(key, [chat]);
  }
  const lines: ChatListLine[] = [title(lookupText('projects'), true)];
  for (const project of projects) {
    const expanded = !collapsed.has(project.id);
    lines.push({ kind: 'project', key: `project:${project.id}`, project, expanded });
    if (expanded) for (const chat of byProject.get(project.id) ?? []) lines.push(chatLine(chat, true));
  }
  lines.push(title(lookupText('chats')));
  for (const chat of byProject.get(null) ?? []) lines.push(chatLine(chat, false));
  return lines;
}
