// The long-term facts the assistant keeps about the user: the switch for their use, adding by
// hand, editing and deleting. Facts the assistant stores during a chat appear as they come.
import { useEffect, useState } from 'react';
import { addMemory, deleteMemory, listMemory } from '../../api/data';
import type { MemoryRow } from '../../api/types';
import { ignore } from '../../bridge';
import { formatDate, lookupText } from '../../i18n';
import { useEvent } from '../../ui/useEvent';
import { askText } from '../../windows/main/dialogStore';
import { SettingSwitch } from '../settings/SettingSwitch';
import { replaceFact } from './factEdit';
import { memoryText } from './texts';

// Every failure on this screen is silent; the list is loaded again only after a change succeeded.

function FactCard(props: { fact: MemoryRow; onChanged: () => void }) {
  const { fact } = props;
  const edit = async () => {
    const answer = await askText(lookupText('edit'), fact.content);
    const changed = await replaceFact(fact, answer, { add: addMemory, remove: deleteMemory }).catch(() => false);
    if (changed) props.onChanged();
  };
  const remove = () => deleteMemory(fact.id).then(props.onChanged, ignore);
  return (
    <div className="card row fact">
      <div className="grow col" style={{ gap: 4 }}>
        <div className="fact-content" style={{ whiteSpace: 'pre-wrap' }}>
          {fact.content}
        </div>
        <div className="sub fact-date">{formatDate(fact.created_at)}</div>
      </div>
      <button className="btn small fact-edit" onClick={() => void edit()}>
        {lookupText('edit')}
      </button>
      <button className="btn small danger fact-delete" onClick={() => void remove()}>
        {lookupText('delete')}
      </button>
    </div>
  );
}

export function MemoryScreen() {
  const [facts, setFacts] = useState<MemoryRow[]>([]);
  const [draft, setDraft] = useState('');
  const load = () => listMemory().then(setFacts, ignore);

  useEffect(() => {
    void load();
  }, []);
  useEvent('memory-changed', () => void load());

  const content = draft.trim();
  const add = () => {
    if (content === '') return;
    addMemory(content).then(() => {
      setDraft('');
      void load();
    }, ignore);
  };

  return (
    <div className="view memory-screen">
      <h1>{lookupText('memory')}</h1>
      <div className="sub" style={{ marginBottom: 14 }}>
        {memoryText('intro')}
      </div>
      <div className="card memory-switch" style={{ marginBottom: 14 }}>
        <SettingSwitch settingKey="memory_enabled" label={<b>{memoryText('enabled')}</b>} hint={memoryText('enabledHint')} />
      </div>
      <div className="row" style={{ marginBottom: 14 }}>
        <input
          className="grow fact-input"
          value={draft}
          placeholder={memoryText('placeholder')}
          onChange={(event) => setDraft(event.target.value)}
          onKeyDown={(event) => {
            if (event.key === 'Enter' && !event.nativeEvent.isComposing) add();
          }}
        />
        <button className="btn primary fact-add" disabled={content === ''} onClick={add}>
          {lookupText('add')}
        </button>
      </div>
      <div className="col facts">
        {facts.length === 0 ? (
          <div className="empty">{memoryText('empty')}</div>
        ) : (
          facts.map((fact) => <FactCard key={fact.id} fact={fact} onChanged={() => void load()} />)
        )}
      </div>
    </div>
  );
}
