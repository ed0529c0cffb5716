// Elements marked with the attribute `data-drag-region` move the window when pressed with the
// primary button; controls inside them, and anything marked `data-no-drag`, keep their own clicks.
import { currentWindow } from './index';

export const DRAG_REGION_ATTRIBUTE = 'data-drag-region';

const INTERACTIVE = 'button, input, textarea, select, a, [role="button"], [data-no-drag]';

export function installDragRegions(root: Document = document): void {
  root.addEventListener('mousedown', (event) => {
    if (event.button !== 0 || !(event.target instanceof Element)) return;
    if (event.target.closest(INTERACTIVE)) return;
    if (!event.target.closest(`[${DRAG_REGION_ATTRIBUTE}]`)) return;
    event.preventDefault();
    currentWindow()
      .startDragging()
      .catch(() => {});
  });
}
