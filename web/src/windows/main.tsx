import { createRoot } from 'react-dom/client';
import '../styles/app.css';
import { installDragRegions } from '../bridge/dragRegion';
import { stillWhenAway } from '../ui/stillWhenAway';
import { MainWindowRoot } from './main/MainWindowRoot';

installDragRegions();
stillWhenAway({ whenUnfocused: true });
createRoot(document.getElementById('root')!).render(<MainWindowRoot />);
