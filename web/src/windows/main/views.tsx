// The main window's screens by view id. A screen lives in src/screens/<view>/ and takes no props.
// It holds its state and its event subscriptions only while its view is shown: leaving the view
// unmounts it, while a back-end run it started goes on. A screen that pulls a large library
// (three.js, CodeMirror) is a lazily loaded chunk, so the first layout never waits for it.
import { lazy, Suspense, type ComponentType } from 'react';
import { ChatScreen } from '../../screens/chat/ChatScreen';
import { KnowledgeScreen } from '../../screens/knowledge/KnowledgeScreen';
import { LibraryScreen } from '../../screens/library/LibraryScreen';
import { MemoryScreen } from '../../screens/memory/MemoryScreen';
import { ModelsScreen } from '../../screens/models/ModelsScreen';
import { OperatorScreen } from '../../screens/operator/OperatorScreen';
import { SettingsScreen } from '../../screens/settings/SettingsScreen';
import { SystemScreen } from '../../screens/system/SystemScreen';
import { TranslateScreen } from '../../screens/translate/TranslateScreen';
import { VisionScreen } from '../../screens/vision/VisionScreen';
import type { ViewId } from '../../stores/app';

const CodeWorkspace = lazy(() =>
  import('../../screens/code/CodeWorkspace').then((module) => ({ default: module.CodeWorkspace })),
);
const StudioScreen = lazy(() =>
  import('../../screens/studio/StudioScreen').then((module) => ({ default: module.StudioScreen })),
);

export const ViewScreens: Record<ViewId, ComponentType> = {
  chat: ChatScreen,
  code: CodeWorkspace,
  operator: OperatorScreen,
  vision: VisionScreen,
  studio: StudioScreen,
  models: ModelsScreen,
  translate: TranslateScreen,
  knowledge: KnowledgeScreen,
  library: LibraryScreen,
  memory: MemoryScreen,
  system: SystemScreen,
  settings: SettingsScreen,
};

/** The view's screen; the key gives each view a screen of its own, even one that shares a
 * component with another view. */
export function ViewScreen(props: { view: ViewId }) {
  const Screen = ViewScreens[props.view];
  return (
    <Suspense fallback={null}>
      <Screen key={props.view} />
    </Suspense>
  );
}
