// The open chat's title, agent, project and delete button. Their failures are silent: the screen
// keeps what it shows.
import { deleteChat, updateChat } from '../../api/data';
import type { ChatRow } from '../../api/types';
import { lookupText } from '../../i18n';
import { reloadChats, setView, useApp } from '../../stores/app';
import { askConfirm, askText } from '../../windows/main/dialogStore';
import { SpriteIcon } from '../../ui/SpriteIcon';
import { patchSession, useChatSession, useSessionValue } from './session';
import { Select } from '../../ui/Select';

const idOrNull = (value: string) => (value === '' ? null : Number(value));

async function store(chat: ChatRow, change: Partial<Pick<ChatRow, 'title' | 'project_id' | 'agent_id'>>) {
  const next = { ...chat, ...change };
  try {
    await updateChat(chat.id, next.title, next.project_id, next.agent_id);
    await reloadChats();
  } catch {
    // Silent by design.
  }
}

export function ChatHeader() {
  const session = useChatSession();
  const chatId = useApp((app) => app.chatId);
  const chats = useApp((app) => app.chats);
  const agents = useApp((app) => app.agents);
  const projects = useApp((app) => app.projects);
  const pendingAgent = useSessionValue((state) => state.pendingAgent);
  const pendingProject = useSessionValue((state) => state.pendingProject);
  const chat = chatId == null ? undefined : chats.find((candidate) => candidate.id === chatId);

  const rename = async () => {
    if (!chat) return;
    const title = await askText(lookupText('rename'), chat.title);
    if (title && title.trim() !== '') await store(chat, { title: title.trim() });
  };

  const remove = async () => {
    if (!chat || !(await askConfirm(lookupText('delete'), chat.title, true))) return;
    try {
      await deleteChat(chat.id);
      setView('chat', null);
      await reloadChats();
    } catch {
      // Silent by design.
    }
  };

  const agentValue = chatId == null ? pendingAgent : (chat?.agent_id ?? null);
  const projectValue = chatId == null ? pendingProject : (chat?.project_id ?? null);

  return (
    <div className="chat-header">
      <h3 className="grow" onDoubleClick={() => void rename()}>
        {chat ? chat.title : lookupText('newChat')}
      </h3>
      <Select
        className="agent-select"
        title={lookupText('agent')}
        value={agentValue ?? ''}
        onChange={(picked) => {
          const agent = idOrNull(picked);
          if (chatId == null) patchSession(session, { pendingAgent: agent });
          else if (chat) void store(chat, { agent_id: agent });
        }}
      >
        <option value="">{lookupText('noAgent')}</option>
        {agents.map((agent) => (
          <option key={agent.id} value={agent.id}>
            {agent.name}
          </option>
        ))}
      </Select>
      <Select
        className="project-select"
        title={lookupText('project')}
        value={projectValue ?? ''}
        onChange={(picked) => {
          const project = idOrNull(picked);
          if (chatId == null) patchSession(session, { pendingProject: project });
          else if (chat) void store(chat, { project_id: project });
        }}
      >
        <option value="">{lookupText('noProject')}</option>
        {projects.map((project) => (
          <option key={project.id} value={project.id}>
            {project.name}
          </option>
        ))}
      </Select>
      {chatId != null && (
        <button className="icon-btn delete-chat" title={lookupText('delete')} onClick={() => void remove()}>
          <SpriteIcon name="trash" size={15} />
        </button>
      )}
    </div>
  );
}
