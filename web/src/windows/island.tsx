import { createRoot } from 'react-dom/client';
import { useEffect } from 'react';
import '../styles/app.css';
import { subscribe } from '../api/events';
import { applySettings, loadSettings, useSettings, type Settings } from '../stores/settings';
import { stillWhenAway } from '../ui/stillWhenAway';

function IslandRoot() {
  useSettings();
  useEffect(() => {
    loadSettings().catch(() => {});
    const unlisten = subscribe('settings-changed', (payload) => applySettings(payload as Settings));
    return () => {
      unlisten.then((stop) => stop());
    };
  }, []);
  return <div className="island" />;
}

stillWhenAway({ whenUnfocused: false });
createRoot(document.getElementById('root')!).render(<IslandRoot />);
