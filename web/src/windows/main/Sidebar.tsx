// The left column: new chat, chat search, navigation, and the chats grouped by project.
import { Folder, Pencil, Plus, Search, Trash } from 'lucide-react';
import { useVirtualizer } from '@tanstack/react-virtual';
import { useMemo, useRef, useState } from 'react';
import type { ChatRow, Project } from '../../api/types';
import { currentLanguage, lookupText, pickText } from '../../i18n';
import { setApp, setView, useApp } from '../../stores/app';
import { deleteChat, deleteProject, editProject, newProject } from './chatListActions';
import { NavItems } from './navItems';
import { useChatSearch } from './useChatSearch';

const ICON = { size: 17, strokeWidth: 1.7 } as const;
const SMALL_ICON = { size: 14, strokeWidth: 1.7 } as const;

export function Sidebar() {
  const view = useApp((app) => app.view);
  const search = useChatSearch();
  return (
    <aside className="sidebar glass">
      <button className="btn primary" onClick={() => setApp({ chatId: null, view: 'chat' })}>
        <Plus {...ICON} /> {lookupText('newChat')}
      </button>
      <label className="search">
        <Search {...ICON} />
        <input
          value={search.text}
          placeholder={lookupText('search')}
          onChange={(event) => search.change(event.target.value)}
        />
      </label>
      <nav className="nav">
        {NavItems.map(({ view: id, icon: Icon }) => (
          <button
            key={id}
            className={view === id ? 'nav-item active' : 'nav-item'}
            onClick={() => setView(id)}
          >
            <Icon {...ICON} />
            {lookupText(id)}
          </button>
        ))}
      </nav>
      <ChatList found={search.results} />
    </aside>
  );
}

function useOpenChat(): number | null {
  return useApp((app) => (app.view === 'chat' ? app.chatId : null));
}

/** One line of the chat list: a group title, a project's row, or a chat's row. */
type ListItem =
  | { kind: 'title'; key: string; text: string; addsProject: boolean }
  | { kind: 'project'; key: string; project: Project; expanded: boolean }
  | { kind: 'chat'; key: string; chat: ChatRow; indent: boolean };

const title = (text: string, addsProject = false): ListItem => ({
  kind: 'title',
  key: `title:${text}`,
  text,
  addsProject,
});
const chatLine = (chat: ChatRow, indent: boolean): ListItem => ({ kind: 'chat', key: `chat:${chat.id}`, chat, indent });

function foundLines(chats: ChatRow[]): ListItem[] {
  return [title(pickText('Найдено', 'Знайдено', 'Found')), ...chats.map((chat) => chatLine(chat, false))];
}

function linesByProject(chats: ChatRow[], projects: Project[], collapsed: ReadonlySet<number>): ListItem[] {
  const byProject = new Map<number | null, ChatRow[]>();
  for (const chat of chats) {
    const key = chat.project_id ?? null;
    const group = byProject.get(key);
    if (group) group.push(chat);
    else byProject.set(key, [chat]);
  }
  const lines: ListItem[] = [title(lookupText('projects'), true)];
  for (const project of projects) {
    const expanded = !collapsed.has(project.id);
    lines.push({ kind: 'project', key: `project:${project.id}`, project, expanded });
    if (expanded) for (const chat of byProject.get(project.id) ?? []) lines.push(chatLine(chat, true));
  }
  lines.push(title(lookupText('chats')));
  for (const chat of byProject.get(null) ?? []) lines.push(chatLine(chat, false));
  return lines;
}

// Only the lines in view (and a few either side) are drawn, so a list of thousands of chats costs
// the first layout no more than a screenful.
function ChatList(props: { found: ChatRow[] | null }) {
  const chats = useApp((app) => app.chats);
  const projects = useApp((app) => app.projects);
  const openChat = useOpenChat();
  // Every project starts expanded; the choice lives only as long as the sidebar.
  const [collapsed, setCollapsed] = useState<ReadonlySet<number>>(new Set());
  const language = currentLanguage();

  const lines = useMemo(
    () => (props.found ? foundLines(props.found) : linesByProject(chats, projects, collapsed)),
    // The titles follow the interface language.
    [props.found, chats, projects, collapsed, language],
  );

  const scroller = useRef<HTMLDivElement>(null);
  const virtualizer = useVirtualizer({
    count: lines.length,
    getScrollElement: () => scroller.current,
    estimateSize: (index) => (lines[index].kind === 'title' ? 36 : 32),
    getItemKey: (index) => lines[index].key,
    overscan: 12,
  });

  const toggle = (id: number) => {
    const next = new Set(collapsed);
    if (!next.delete(id)) next.add(id);
    setCollapsed(next);
  };

  const draw = (line: ListItem) => {
    switch (line.kind) {
      case 'title':
        return (
          <div className="group-title">
            {line.text}
            {line.addsProject && (
              <button className="icon-btn" title={lookupText('newProject')} onClick={() => newProject()}>
                <Plus {...SMALL_ICON} />
              </button>
            )}
          </div>
        );
      case 'project':
        return <ProjectItem project={line.project} expanded={line.expanded} onToggle={() => toggle(line.project.id)} />;
      case 'chat':
        return <ChatItem chat={line.chat} active={line.chat.id === openChat} indent={line.indent} />;
    }
  };

  return (
    <div className="chat-list" ref={scroller}>
      <div className="chat-list-lines" style={{ height: virtualizer.getTotalSize() }}>
        {virtualizer.getVirtualItems().map((item) => (
          <div
            key={item.key}
            className="chat-list-line"
            data-index={item.index}
            ref={virtualizer.measureElement}
            style={{ transform: `translateY(${item.start}px)` }}
          >
            {draw(lines[item.index])}
          </div>
        ))}
      </div>
    </div>
  );
}

function ProjectItem(props: { project: Project; expanded: boolean; onToggle: () => void }) {
  const { project } = props;
  return (
    <div className="chat-item" onClick={props.onToggle}>
      <span className="caret">{props.expanded ? '▾' : '▸'}</span>
      <Folder {...SMALL_ICON} />
      <span>{project.name}</span>
      <button
        className="x"
        title={lookupText('edit')}
        onClick={(event) => {
          event.stopPropagation();
          editProject(project);
        }}
      >
        <Pencil {...SMALL_ICON} />
      </button>
      <button
        className="x"
        title={lookupText('delete')}
        onClick={(event) => {
          event.stopPropagation();
          deleteProject(project);
        }}
      >
        ✕
      </button>
    </div>
  );
}

function ChatItem(props: { chat: ChatRow; active: boolean; indent: boolean }) {
  const { chat } = props;
  let className = props.active ? 'chat-item active' : 'chat-item';
  if (props.indent) className += ' indent';
  return (
    <div className={className} onClick={() => setView('chat', chat.id)}>
      <span>{chat.title}</span>
      <button
        className="x"
        title={lookupText('delete')}
        onClick={(event) => {
          event.stopPropagation();
          deleteChat(chat);
        }}
      >
        <Trash {...SMALL_ICON} />
      </button>
    </div>
  );
}
