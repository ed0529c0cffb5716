import { useEffect, useState } from 'react';
import { SetupWizard } from '../../screens/wizard/SetupWizard';
import { toastError, useApp } from '../../stores/app';
import { useSettings } from '../../stores/settings';
import { prepareMarkdown } from '../../ui/markdown';
import { bootMainWindow } from './boot';
import { GlobalDialogs } from './GlobalDialogs';
import { Sidebar } from './Sidebar';
import { TitleBar } from './TitleBar';
import { ViewScreen } from './views';

let boot: Promise<void> | null = null;

// The Markdown renderer loads and warms up once the first layout has painted, before anyone opens
// a chat.
const MARKDOWN_PRELOAD_MS = 300;

// The last of the window's start-up work is done: a user-timing mark, which anything that times or
// watches the start (a profile, a test reading the console) can find without a clock.
const STARTED_MARK = 'main-window-started';

function bootOnce(): Promise<void> {
  boot ??= bootMainWindow().catch(toastError);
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

  useEffect(() => {
    if (!ready) return;
    // Counted from the frame that draws the layout: a timer set at `ready` alone can run before
    // a slow first frame and hold it up.
    let timer: ReturnType<typeof setTimeout> | undefined;
    const frame = requestAnimationFrame(() => {
      timer = setTimeout(() => void prepareMarkdown().finally(() => performance.mark(STARTED_MARK)), MARKDOWN_PRELOAD_MS);
    });
    return () => {
      cancelAnimationFrame(frame);
      clearTimeout(timer);
    };
  }, [ready]);

  if (!ready) {
    return (
      <div className="hero splash">
        <div className="orb" />
      </div>
    );
  }

  let body;
  if (!settings.setup_done) {
    body = <SetupWizard />;
  } else if (view === 'code') {
    body = (
      <div className="body compact">
        <ViewScreen view="code" />
      </div>
    );
  } else {
    body = (
      <div className={compact ? 'body compact' : 'body'}>
        {!compact && <Sidebar />}
        {view === 'chat' || compact ? (
          <ViewScreen view="chat" />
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
