// Saved prompts and the user's agents, on two tabs. The lists live in the application store.
import { useState } from 'react';
import type { Agent } from '../../api/types';
import { lookupText } from '../../i18n';
import { AgentEditor } from './AgentEditor';
import { AgentsTab } from './AgentsTab';
import { PromptsTab } from './PromptsTab';
import { libraryText } from './texts';

type LibraryTab = 'prompts' | 'agents';

export function LibraryScreen() {
  const [tab, setTab] = useState<LibraryTab>('prompts');
  const [editing, setEditing] = useState<Agent | null>(null);
  return (
    <div className="view library-screen">
      <h1>{lookupText('library')}</h1>
      <div className="tabs library-tabs">
        {(['prompts', 'agents'] as const).map((id) => (
          <button key={id} className={tab === id ? 'active' : ''} data-tab={id} onClick={() => setTab(id)}>
            {libraryText(id)}
          </button>
        ))}
      </div>
      {tab === 'prompts' ? <PromptsTab /> : <AgentsTab onEdit={setEditing} />}
      {editing ? <AgentEditor agent={editing} onClose={() => setEditing(null)} /> : null}
    </div>
  );
}
