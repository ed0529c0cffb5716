// An agent's editor, over the library. It works on a copy, so Cancel leaves the agent untouched.
import { useState } from 'react';
import { saveAgent } from '../../api/data';
import type { Agent } from '../../api/types';
import { lookupText } from '../../i18n';
import { modelDisplayName } from '../../models/catalog';
import { reloadAgents, useApp } from '../../stores/app';
import { ModelIcon } from '../../ui/ModelIcon';
import { AgentIcons, shownIcon } from './agents';
import { libraryText } from './texts';
import { Select } from '../../ui/Select';
import { useEscape } from '../../ui/useEscape';

export function AgentEditor(props: { agent: Agent; onClose: () => void }) {
  const [agent, setAgent] = useState<Agent>(() => ({ ...props.agent }));
  const [saving, setSaving] = useState(false);
  const models = useApp((app) => app.models);
  const change = (patch: Partial<Agent>) => setAgent((current) => ({ ...current, ...patch }));
  const framed = shownIcon(agent.icon);

  // A failed save shows nothing and keeps the editor open with what was typed.
  const save = async () => {
    setSaving(true);
    try {
      await saveAgent(agent);
    } catch {
      setSaving(false);
      return;
    }
    await reloadAgents().catch(() => {});
    props.onClose();
  };

  useEscape(true, props.onClose);

  return (
    <div className="modal-bg">
      <div className="modal agent-editor" role="dialog">
        <h3>{agent.id ? lookupText('edit') : libraryText('newAgent')}</h3>
        <div className="field">
          <span className="label">{libraryText('icon')}</span>
          <div className="row agent-icons" style={{ gap: 4 }}>
            {AgentIcons.map((icon) => (
              <button
                key={icon}
                className={icon === framed ? 'icon-btn agent-icon framed' : 'icon-btn agent-icon'}
                data-icon={icon}
                title={icon}
                onClick={() => change({ icon })}
                style={{
                  padding: 0,
                  border: icon === framed ? '2px solid var(--accent)' : '2px solid transparent',
                }}
              >
                <ModelIcon id={icon} size={13} />
              </button>
            ))}
          </div>
        </div>
        <label className="field">
          <span className="label">{libraryText('name')}</span>
          <input className="agent-name-input" value={agent.name} onChange={(event) => change({ name: event.target.value })} />
        </label>
        <label className="field">
          <span className="label">{libraryText('description')}</span>
          <input
            className="agent-description-input"
            value={agent.description}
            onChange={(event) => change({ description: event.target.value })}
          />
        </label>
        <label className="field">
          <span className="label">{libraryText('instructions')}</span>
          <textarea
            className="agent-prompt-input"
            rows={6}
            value={agent.system_prompt}
            onChange={(event) => change({ system_prompt: event.target.value })}
          />
        </label>
        <label className="field">
          <span className="label">{libraryText('model')}</span>
          <Select className="agent-model" value={agent.model} onChange={(picked) => change({ model: picked })}>
            <option value="">{libraryText('sameAsChat')}</option>
            {models.map((model) => (
              <option key={model.name} value={model.name}>
                {modelDisplayName(model.name)}
              </option>
            ))}
          </Select>
        </label>
        <label className="switch agent-tools-switch">
          <input type="checkbox" style={{ width: 'auto' }} checked={agent.tools} onChange={(event) => change({ tools: event.target.checked })} />
          {lookupText('pcControl')}
        </label>
        <label className="switch agent-kb-switch" style={{ marginTop: 8 }}>
          <input type="checkbox" style={{ width: 'auto' }} checked={agent.use_kb} onChange={(event) => change({ use_kb: event.target.checked })} />
          {lookupText('useKb')}
        </label>
        <div className="actions">
          <button className="btn agent-cancel" onClick={props.onClose}>
            {lookupText('cancel')}
          </button>
          <button className="btn primary agent-save" disabled={agent.name.trim() === '' || saving} onClick={() => void save()}>
            {lookupText('save')}
          </button>
        </div>
      </div>
    </div>
  );
}
