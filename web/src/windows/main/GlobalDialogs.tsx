// The window-wide dialogs, mounted once in the main window.
import { PromptModal } from './PromptModal';
import { ToastStack } from './ToastStack';
import { ToolConfirmDialog } from './ToolConfirmDialog';

export function GlobalDialogs() {
  return (
    <>
      <PromptModal />
      <ToolConfirmDialog />
      <ToastStack />
    </>
  );
}
