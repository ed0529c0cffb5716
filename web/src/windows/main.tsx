import { createRoot } from 'react-dom/client';
import '../styles/app.css';
import { installDragRegions } from '../bridge/dragRegion';
import { MainWindowRoot } from './main/MainWindowRoot';

installDragRegions();
createRoot(document.getElementById('root')!).render(<MainWindowRoot />);
