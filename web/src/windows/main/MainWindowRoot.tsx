import { useEffect, useState } from 'react';
import { errorText } from '../../api/shared';
import { showToast, useApp } from '../../stores/app';
import { useSettings } from '../../stores/settings';
import { bootMainWindow } from './boot';
import {
  ChatScreen,
  CodeWorkspace,
  FirstRunWizard,
  GlobalDialogs,
  Sidebar,
  TitleBar,
  ViewScreen,
} from './standins';

let boot: Promise<void> | null = null;

function bootOnce(): Promise<void> {
  boot ??= bootMainWindow().catch((reason) => showToast(errorText(reason), true));
  return boot;
}

export function MainWindowRoot() {
  const [ready, setReady] = useState(false);
  const [compact, setCompact] = useState(false);
  const settings = useSettings();
  const view = useApp((app) => app.view);

  useEffect(() => {
    bootOnce().finally(() => setReady(true));
  }, []);

  if (!ready) {
    return (
      <div className="hero splash">
        <div className="orb" />
      </div>
    );
  }

  let body;
  if (!settings.setup_done) {
    body = <FirstRunWizard />;
  } else if (view === 'code') {
    body = (
      <div className="body compact">
        <CodeWorkspace />
      </div>
    );
  } else {
    body = (
      <div className={compact ? 'body compact' : 'body'}>
        {!compact && <Sidebar />}
        {view === 'chat' || compact ? (
          <ChatScreen />
        ) : (
          <div className="main glass">
            <ViewScreen view={view} />
          </div>
        )}
      </div>
    );
  }

  return (
    <div className="app">
      <TitleBar compact={compact} setCompact={setCompact} />
      {body}
      <GlobalDialogs />
    </div>
  );
}
