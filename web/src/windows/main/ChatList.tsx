// The sidebar's chat list. Only the lines in view (and a few either side) are drawn, so a list of
// thousands of chats costs the first layout no more than a screenful.
import { useVirtualizer } from '@tanstack/react-virtual';
import { memo, useCallback, useMemo, useRef, useState, type ReactNode } from 'react';
import type { ChatRow, Project } from '../../api/types';
import { SpriteIcon } from '../../ui/SpriteIcon';
import { currentLanguage, lookupText } from '../../i18n';
import { mainText } from './texts';
import { setView, useApp } from '../../stores/app';
import { deleteChat, deleteProject, editProject, newProject } from './chatListActions';
import { foundLines, linesByProject, type ChatListLine } from './chatListLines';
import { ChevronDown, ChevronRight } from 'lucide-react';

const SMALL_ICON = { size: 14, strokeWidth: 1.7 } as const;
// The lines' heights at the default font size; a line measured otherwise moves the ones below it.
const TITLE_HEIGHT = 40;
const ROW_HEIGHT = 32;
// Lines drawn beyond each edge of the view, so a scroll shows drawn lines before new ones come.
const OVERSCAN = 6;

function useOpenChat(): number | null {
  return useApp((app) => (app.view === 'chat' ? app.chatId : null));
}

export function ChatList(props: { found: ChatRow[] | null }) {
  const chats = useApp((app) => app.chats);
  const projects = useApp((app) => app.projects);
  const openChat = useOpenChat();
  // Every project starts expanded; the choice lives only as long as the sidebar.
  const [collapsed, setCollapsed] = useState<ReadonlySet<number>>(new Set());
  // A row's buttons show only under the pointer, so only that row draws them.
  const [pointed, setPointed] = useState<string | null>(null);
  const language = currentLanguage();

  const lines = useMemo(
    () => (props.found ? foundLines(props.found) : linesByProject(chats, projects, collapsed)),
    // The titles follow the interface language.
    [props.found, chats, projects, collapsed, language],
  );

  const scroller = useRef<HTMLDivElement>(null);
  // The virtualizer places every line again whenever these change, so they change only with the
  // lines.
  const estimateSize = useCallback((index: number) => (lines[index].kind === 'title' ? TITLE_HEIGHT : ROW_HEIGHT), [lines]);
  const getItemKey = useCallback((index: number) => lines[index].key, [lines]);
  const virtualizer = useVirtualizer({
    count: lines.length,
    getScrollElement: () => scroller.current,
    estimateSize,
    getItemKey,
    overscan: OVERSCAN,
  });

  const toggle = useCallback((id: number) => {
    setCollapsed((current) => {
      const next = new Set(current);
      if (!next.delete(id)) next.add(id);
      return next;
    });
  }, []);

  const draw = (line: ChatListLine) => {
    switch (line.kind) {
      case 'title':
        return (
          <div className="group-title">
            {line.text}
            {line.addsProject && (
              <button className="icon-btn" title={lookupText('newProject')} onClick={() => newProject()}>
                <SpriteIcon name="plus" {...SMALL_ICON} />
              </button>
            )}
          </div>
        );
      case 'project':
        return (
          <ProjectItem
            project={line.project}
            expanded={line.expanded}
            actions={line.key === pointed}
            onToggle={toggle}
          />
        );
      case 'chat':
        return (
          <ChatItem
            chat={line.chat}
            active={line.chat.id === openChat}
            indent={line.indent}
            actions={line.key === pointed}
          />
        );
    }
  };

  return (
    <div className="chat-list" ref={scroller}>
      <div
        className="chat-list-lines"
        style={{ height: virtualizer.getTotalSize() }}
        onMouseOver={(event) => {
          const line = (event.target as Element).closest<HTMLElement>('.chat-list-line');
          setPointed(line?.dataset.key ?? null);
        }}
        onMouseLeave={() => setPointed(null)}
      >
        {virtualizer.getVirtualItems().map((item) => (
          <div
            key={item.key}
            className="chat-list-line"
            data-index={item.index}
            data-key={item.key}
            ref={virtualizer.measureElement}
            style={{ transform: `translateY(${item.start}px)` }}
          >
            {draw(lines[item.index])}
          </div>
        ))}
      </div>
      {props.found?.length === 0 && (
        <div className="sub search-empty" role="status">
          {mainText('nothingFound')}
        </div>
      )}
    </div>
  );
}

// A row's own button: its click does not also open the row.
function RowAction(props: { title: string; onPress: () => void; children: ReactNode }) {
  return (
    <button
      className="x"
      title={props.title}
      onClick={(event) => {
        event.stopPropagation();
        props.onPress();
      }}
    >
      {props.children}
    </button>
  );
}

// Rows are memoised: measuring the lines or moving the pointer re-renders the list, and a row
// whose chat did not change need not draw again.
const ProjectItem = memo(function ProjectItem(props: {
  project: Project;
  expanded: boolean;
  actions: boolean;
  onToggle: (id: number) => void;
}) {
  const { project } = props;
  return (
    <div className="chat-item" onClick={() => props.onToggle(project.id)}>
      <span className="caret">{props.expanded ? <ChevronDown size={13} /> : <ChevronRight size={13} />}</span>
      <SpriteIcon name="folder" {...SMALL_ICON} />
      <span>{project.name}</span>
      {props.actions && (
        <>
          <RowAction title={lookupText('edit')} onPress={() => editProject(project)}>
            <SpriteIcon name="pencil" {...SMALL_ICON} />
          </RowAction>
          <RowAction title={lookupText('delete')} onPress={() => deleteProject(project)}>
            <SpriteIcon name="x" {...SMALL_ICON} />
          </RowAction>
        </>
      )}
    </div>
  );
});

const ChatItem = memo(function ChatItem(props: { chat: ChatRow; active: boolean; indent: boolean; actions: boolean }) {
  const { chat } = props;
  let className = props.active ? 'chat-item active' : 'chat-item';
  if (props.indent) className += ' indent';
  return (
    <div className={className} onClick={() => setView('chat', chat.id)}>
      <span>{chat.title}</span>
      {props.actions && (
        <RowAction title={lookupText('delete')} onPress={() => deleteChat(chat)}>
          <SpriteIcon name="trash" {...SMALL_ICON} />
        </RowAction>
      )}
    </div>
  );
});
