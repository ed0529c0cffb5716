// The Chat / Code switch of the title bar; absent where the policy hides the code workspace.
import { setView, useApp } from '../../stores/app';
import { featureVisible, usePolicy } from '../../stores/policy';
import { SpriteIcon } from '../../ui/SpriteIcon';
import { mainText } from './texts';

const ICON = { size: 15, strokeWidth: 1.7 } as const;

export function ModeSwitch() {
  usePolicy();
  const code = useApp((app) => app.view === 'code');
  if (!featureVisible('code')) return null;
  return (
    <div className="mode-switch">
      <button className={code ? '' : 'active'} onClick={() => setView('chat')}>
        <SpriteIcon name="message-square" {...ICON} /> {mainText('chatMode')}
      </button>
      <button className={code ? 'active' : ''} onClick={() => setView('code')}>
        <SpriteIcon name="code-xml" {...ICON} /> {mainText('codeMode')}
      </button>
    </div>
  );
}
