// The user's agents: each opens in a new chat, or in the editor.
import { deleteAgent } from '../../api/data';
import type { Agent } from '../../api/types';
import { lookupText } from '../../i18n';
import { reloadAgents, useApp } from '../../stores/app';
import { ModelIcon } from '../../ui/ModelIcon';
import { askConfirm } from '../../windows/main/dialogStore';
import { newAgent, openAgentChat, shownIcon } from './agents';
import { libraryText } from './texts';
import { Plus } from 'lucide-react';

async function removeAgent(agent: Agent): Promise<void> {
  if (!(await askConfirm(lookupText('delete'), agent.name, true))) return;
  await deleteAgent(agent.id)
    .then(reloadAgents)
    .catch(() => {});
}

function AgentCard(props: { agent: Agent; onEdit: () => void }) {
  const { agent } = props;
  return (
    <div className="card col agent-card">
      <div className="row">
        <ModelIcon id={shownIcon(agent.icon)} size={18} />
        <b className="grow agent-name">{agent.name}</b>
        {agent.tools ? <span className="badge accent agent-tools">{lookupText('pcControl')}</span> : null}
        {agent.use_kb ? <span className="badge accent agent-kb">{lookupText('useKb')}</span> : null}
      </div>
      <div className="sub agent-description">{agent.description}</div>
      <div className="row">
        <button className="btn small primary agent-chat" onClick={() => void openAgentChat(agent)}>
          {libraryText('chat')}
        </button>
        <button className="btn small agent-edit" onClick={props.onEdit}>
          {lookupText('edit')}
        </button>
        <button className="btn small danger agent-delete" onClick={() => void removeAgent(agent)}>
          {lookupText('delete')}
        </button>
      </div>
    </div>
  );
}

export function AgentsTab(props: { onEdit: (agent: Agent) => void }) {
  const agents = useApp((app) => app.agents);
  return (
    <div className="grid agents" style={{ marginTop: 12 }}>
      {agents.map((agent) => (
        <AgentCard key={agent.id} agent={agent} onEdit={() => props.onEdit(agent)} />
      ))}
      <button className="card new-agent" onClick={() => props.onEdit(newAgent())}>
        <Plus size={15} aria-hidden="true" />
        {libraryText('newAgent')}
      </button>
    </div>
  );
}
