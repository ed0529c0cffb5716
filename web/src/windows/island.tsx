import { createRoot } from 'react-dom/client';
import '../styles/app.css';
import { installDragRegions } from '../bridge/dragRegion';
import { loadSettings } from '../stores/settings';
import { stillWhenAway } from '../ui/stillWhenAway';
import { IslandWindow } from './island/IslandWindow';
import { learnQuickChatId, listenIslandEvents } from './island/islandState';

async function start(): Promise<void> {
  await loadSettings().catch(() => {});
  learnQuickChatId();
  listenIslandEvents();
}

installDragRegions();
stillWhenAway({ whenUnfocused: false });
void start();
createRoot(document.getElementById('root')!).render(<IslandWindow />);
