// The sidebar's chat list. Only the lines in view (and a few either side) are drawn, so a list of
// thousands of chats costs the first layout no more than a screenful.
import { useVirtualizer } from '@tanstack/react-virtual';
import { Folder, Pencil, Plus, Trash } from 'lucide-react';
import { useMemo, useRef, useState } from 'react';
import type { ChatRow, Project } from '../../api/types';
import { currentLanguage, lookupText } from '../../i18n';
import { setView, useApp } from '../../stores/app';
import { deleteChat, deleteProject, editProject, newProject } from './chatListActions';
import { foundLines, linesByProject, type ChatListLine } from './chatListLines';

const SMALL_ICON = { size: 14, strokeWidth: 1.7 } as const;

function useOpenChat(): number | null {
  return useApp((app) => (app.view === 'chat' ? app.chatId : null));
}

export function ChatList(props: { found: ChatRow[] | null }) {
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

  const draw = (line: ChatListLine) => {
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
