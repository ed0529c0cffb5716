// Minimal stand-ins for the frame, the screens and the first-run wizard, which are built
// separately and replace these one by one.
import { currentWindow } from '../../bridge';
import { lookupText, pickText } from '../../i18n';
import { setView, useApp, type ViewId } from '../../stores/app';
import { ToastStack } from './ToastStack';

const NAV_VIEWS: ViewId[] = [
  'operator',
  'vision',
  'studio',
  'models',
  'translate',
  'knowledge',
  'library',
  'memory',
  'system',
  'settings',
];

export function TitleBar(props: { compact: boolean; setCompact: (compact: boolean) => void }) {
  const ollama = useApp((app) => app.ollama);
  const running = ollama?.running === true;
  return (
    <header className="titlebar" data-drag-region>
      <div className="logo" data-drag-region>
        <span className="logo-mark" />
        Norvala
      </div>
      <div className="status-pill" data-drag-region>
        <span className={running ? 'dot ok' : 'dot bad'} />
        {running ? `Ollama ${ollama?.version ?? ''}` : lookupText('ollamaOff')}
      </div>
      <div className="spacer" data-drag-region />
      <button
        className={props.compact ? 'icon-btn on' : 'icon-btn'}
        title={lookupText('compact')}
        onClick={() => props.setCompact(!props.compact)}
      >
        ▣
      </button>
      <button className="wbtn" onClick={() => currentWindow().minimize()}>
        –
      </button>
      <button className="wbtn" onClick={() => currentWindow().toggleMaximize()}>
        □
      </button>
      <button className="wbtn close" onClick={() => currentWindow().close()}>
        ✕
      </button>
    </header>
  );
}

export function Sidebar() {
  const view = useApp((app) => app.view);
  return (
    <aside className="sidebar glass">
      <button className="btn primary" onClick={() => setView('chat', null)}>
        + {lookupText('newChat')}
      </button>
      <nav className="nav">
        {NAV_VIEWS.map((id) => (
          <button
            key={id}
            className={view === id ? 'nav-item active' : 'nav-item'}
            onClick={() => setView(id)}
          >
            {lookupText(id)}
          </button>
        ))}
      </nav>
    </aside>
  );
}

export function GlobalDialogs() {
  return <ToastStack />;
}

export function ChatScreen() {
  return (
    <div className="main">
      <div className="hero">
        <div className="orb" />
        <h1>{lookupText('welcome')}</h1>
        <div className="sub">{lookupText('welcomeSub')}</div>
      </div>
    </div>
  );
}

export function CodeWorkspace() {
  return (
    <div className="view">
      <h1>{pickText('Код', 'Код', 'Code')}</h1>
    </div>
  );
}

export function ViewScreen(props: { view: ViewId }) {
  return (
    <div className="view">
      <h1>{lookupText(props.view)}</h1>
    </div>
  );
}

export function FirstRunWizard() {
  return (
    <div className="wizard">
      <div className="hero">
        <div className="orb" />
        <h1>{lookupText('welcome')}</h1>
        <div className="sub">{lookupText('welcomeSub')}</div>
      </div>
    </div>
  );
}
