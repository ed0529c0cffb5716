// The main window's own title bar: it has no system frame. The bar, the logo, the status pill and
// the spacers move the window.
import { useRef, type ReactNode } from 'react';
import { currentWindow, windowsByLabel } from '../../bridge';
import { DRAG_REGION_ATTRIBUTE } from '../../bridge/dragRegion';
import { lookupText } from '../../i18n';
import { mainText } from './texts';
import { toastError, useApp } from '../../stores/app';
import { isAdmin, usePolicy } from '../../stores/policy';
import { updateSettings, useSettings } from '../../stores/settings';
import { SpriteIcon } from '../../ui/SpriteIcon';
import { enterCompactMode, leaveCompactMode, type LogicalSize } from './compactMode';
import { ModeSwitch } from './ModeSwitch';

const drag = { [DRAG_REGION_ATTRIBUTE]: true };
// Strokes thick enough to keep their colour once the engine smooths their edges.
const ICON = { size: 16, strokeWidth: 2.2 } as const;

export function TitleBar(props: { compact: boolean; setCompact: (compact: boolean) => void }) {
  const settings = useSettings();
  usePolicy();
  const ollama = useApp((app) => app.ollama);
  const running = ollama?.running === true;
  // The size to come back to from compact mode, for as long as the title bar lives.
  const remembered = useRef<LogicalSize | null>(null);

  const toggleIsland = async () => {
    const show = !settings.island;
    try {
      await updateSettings({ island: show });
    } catch (reason) {
      toastError(reason);
      return;
    }
    // Without an island window only the setting changes.
    const windows = windowsByLabel();
    await (show ? windows.show('island') : windows.hide('island')).catch(() => {});
  };

  const toggleCompact = async () => {
    try {
      if (props.compact) await leaveCompactMode(remembered.current);
      else remembered.current = await enterCompactMode();
      props.setCompact(!props.compact);
    } catch (reason) {
      toastError(reason);
    }
  };

  const windowButton = (className: string, action: () => Promise<void>, icon: ReactNode) => (
    <button className={className} onClick={() => action().catch(toastError)}>
      {icon}
    </button>
  );

  return (
    <header className="titlebar" {...drag}>
      <div className="logo" {...drag}>
        <span className="logo-mark" />
        <span className="logo-name">Norvala</span>
      </div>
      <div className="status-pill" {...drag}>
        <span className={running ? 'dot ok' : 'dot bad'} />
        {running ? `Ollama ${ollama?.version ?? ''}` : lookupText('ollamaOff')}
      </div>
      {settings.admin_unrestricted === true && isAdmin() && (
        <span
          className="badge warn"
          title={mainText('adminUnrestricted')}
        >
          ADMIN
        </span>
      )}
      <div className="spacer" {...drag} />
      <div data-no-drag>
        <ModeSwitch />
      </div>
      <div className="spacer" {...drag} />
      <button
        className={settings.island ? 'icon-btn island-btn on' : 'icon-btn island-btn'}
        title={lookupText('island')}
        onClick={toggleIsland}
      >
        <SpriteIcon name="panel-top" {...ICON} />
      </button>
      <button
        className={props.compact ? 'icon-btn compact-btn on' : 'icon-btn compact-btn'}
        title={lookupText('compact')}
        onClick={toggleCompact}
      >
        <SpriteIcon name="picture-in-picture-2" {...ICON} />
      </button>
      {windowButton('wbtn', () => currentWindow().minimize(), <SpriteIcon name="minus" {...ICON} />)}
      {windowButton('wbtn', () => currentWindow().toggleMaximize(), <SpriteIcon name="square" {...ICON} />)}
      {windowButton('wbtn close', () => currentWindow().close(), <SpriteIcon name="x" {...ICON} />)}
    </header>
  );
}
