import { describe, expect, it } from 'vitest';
import type { ChatRow } from '../../api/types';
import { setLanguage } from '../../i18n';
import { foundLines, linesByProject, type ChatListLine } from './chatListLines';

const chat = (id: number, project_id: number | null): ChatRow => ({
  id,
  project_id,
  agent_id: null,
  title: `чат ${id}`,
  kind: 'chat',
  updated_at: 0,
});

const projects = [
  { id: 1, name: 'А', system_prompt: '' },
  { id: 2, name: 'Б', system_prompt: '' },
];

const shown = (lines: ChatListLine[]) =>
  lines.map((line) => {
    if (line.kind === 'title') return `# ${line.text}`;
    if (line.kind === 'project') return `${line.expanded ? '▾' : '▸'} ${line.project.name}`;
    return `${line.indent ? '  ' : ''}${line.chat.title}`;
  });

describe('chat list lines', () => {
  it.each<[string, ChatRow[], number[], string[]]>([
    [
      'chats under their projects, in list order, then the loose ones',
      [chat(1, 2), chat(2, null), chat(3, 1), chat(4, 2)],
      [],
      ['# Проекты', '▾ А', '  чат 3', '▾ Б', '  чат 1', '  чат 4', '# Чаты', 'чат 2'],
    ],
    [
      'a collapsed project hides its chats only',
      [chat(1, 1), chat(2, 2)],
      [1],
      ['# Проекты', '▸ А', '▾ Б', '  чат 2', '# Чаты'],
    ],
    [
      'a chat of a project the list does not hold stays in view',
      [chat(1, 9), chat(2, null)],
      [],
      ['# Проекты', '▾ А', '▾ Б', '# Чаты', 'чат 1', 'чат 2'],
    ],
  ])('%s', (_name, chats, collapsed, expected) => {
    setLanguage('ru');
    expect(shown(linesByProject(chats, projects, new Set(collapsed)))).toEqual(expected);
  });

  it('search results keep their order under one title, each line with its own key', () => {
    setLanguage('en');
    const lines = foundLines([chat(5, 1), chat(3, null)]);
    expect(shown(lines)).toEqual(['# Found', 'чат 5', 'чат 3']);
    expect(new Set(lines.map((line) => line.key)).size).toBe(3);
    setLanguage('ru');
  });
});
