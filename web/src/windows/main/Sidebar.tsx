// The left column: new chat, chat search, navigation, and the chats grouped by project.
import { Folder, Pencil, Plus, Search, Trash } from 'lucide-react';
import { memo, useMemo, useState } from 'react';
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
      <div className="chat-list">
        {search.results ? <FoundChats chats={search.results} /> : <ChatsByProject />}
      </div>
    </aside>
  );
}

function useOpenChat(): number | null {
  return useApp((app) => (app.view === 'chat' ? app.chatId : null));
}

function FoundChats(props: { chats: ChatRow[] }) {
  const openChat = useOpenChat();
  return (
    <>
      <div className="group-title">{pickText('Найдено', 'Знайдено', 'Found')}</div>
      {props.chats.map((chat) => (
        <ChatItem key={chat.id} chat={chat} active={chat.id === openChat} />
      ))}
    </>
  );
}

function ChatsByProject() {
  const chats = useApp((app) => app.chats);
  const projects = useApp((app) => app.projects);
  const openChat = useOpenChat();
  // Every project starts expanded; the choice lives only as long as the sidebar.
  const [collapsed, setCollapsed] = useState<ReadonlySet<number>>(new Set());

  const byProject = useMemo(() => {
    const groups = new Map<number | null, ChatRow[]>();
    for (const chat of chats) {
      const key = chat.project_id ?? null;
      const group = groups.get(key);
      if (group) group.push(chat);
      else groups.set(key, [chat]);
    }
    return groups;
  }, [chats]);

  const toggle = (id: number) => {
    const next = new Set(collapsed);
    if (!next.delete(id)) next.add(id);
    setCollapsed(next);
  };

  const rows = (chats: ChatRow[] | undefined, indent: boolean) =>
    chats?.map((chat) => (
      <ChatItem key={chat.id} chat={chat} active={chat.id === openChat} indent={indent} />
    ));

  return (
    <>
      <div className="group-title">
        {lookupText('projects')}
        <button className="icon-btn small" title={lookupText('newProject')} onClick={() => newProject()}>
          <Plus {...SMALL_ICON} />
        </button>
      </div>
      {projects.map((project) => (
        <div key={project.id} className="project">
          <ProjectItem
            project={project}
            expanded={!collapsed.has(project.id)}
            onToggle={() => toggle(project.id)}
          />
          {!collapsed.has(project.id) && rows(byProject.get(project.id), true)}
        </div>
      ))}
      <div className="group-title">{lookupText('chats')}</div>
      {rows(byProject.get(null), false)}
    </>
  );
}

function ProjectItem(props: { project: Project; expanded: boolean; onToggle: () => void }) {
  const { project } = props;
  return (
    <div className="chat-item project-item" onClick={props.onToggle}>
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

// Rows are memoised: a list of thousands redraws only the rows whose chat, state or language
// changed.
function ChatItem(props: { chat: ChatRow; active: boolean; indent?: boolean }) {
  return <MemoChatItem {...props} language={currentLanguage()} />;
}

const MemoChatItem = memo(function ChatItem(props: {
  chat: ChatRow;
  active: boolean;
  indent?: boolean;
  language: string;
}) {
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
});
