import { createRoot } from 'react-dom/client';
import '../styles/app.css';
import { installDragRegions } from '../bridge/dragRegion';
import { ensureBrandedModels } from '../models/branded';
import { registerMediaSteps } from '../orchestrator/media';
import { runOrchestrator } from '../orchestrator/run';
import { setOrchestratorRunner } from '../orchestrator/runner';
import { setBrandedModelPass } from '../stores/app';
import { stillWhenAway } from '../ui/stillWhenAway';
import { MainWindowRoot } from './main/MainWindowRoot';

installDragRegions();
setBrandedModelPass(ensureBrandedModels);
setOrchestratorRunner(runOrchestrator);
registerMediaSteps();
stillWhenAway({ whenUnfocused: true, restWhenUntouched: true });
createRoot(document.getElementById('root')!).render(<MainWindowRoot />);
