// The Chat / Code switch of the title bar; absent where the policy hides the code workspace.
import { CodeXml, MessageSquare } from 'lucide-react';
import { pickText } from '../../i18n';
import { setView, useApp } from '../../stores/app';
import { featureVisible, usePolicy } from '../../stores/policy';

const ICON = { size: 15, strokeWidth: 1.7 } as const;

export function ModeSwitch() {
  usePolicy();
  const code = useApp((app) => app.view === 'code');
  if (!featureVisible('code')) return null;
  return (
    <div className="mode-switch">
      <button className={code ? '' : 'active'} onClick={() => setView('chat')}>
        <MessageSquare {...ICON} /> {pickText('Чат', 'Чат', 'Chat')}
      </button>
      <button className={code ? 'active' : ''} onClick={() => setView('code')}>
        <CodeXml {...ICON} /> {pickText('Код', 'Код', 'Code')}
      </button>
    </div>
  );
}
