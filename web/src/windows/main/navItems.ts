// The sidebar's navigation, in order. Each label is the dictionary text of its view id; the chat
// is opened from the chat list and the code view from the title bar.
import type { ViewId } from '../../stores/app';
import type { SpriteIconName } from '../../ui/spriteIcons';

export const NavItems: readonly { view: ViewId; icon: SpriteIconName }[] = [
  { view: 'operator', icon: 'mouse-pointer-click' },
  { view: 'vision', icon: 'scan-eye' },
  { view: 'studio', icon: 'palette' },
  { view: 'models', icon: 'boxes' },
  { view: 'translate', icon: 'languages' },
  { view: 'knowledge', icon: 'book-open' },
  { view: 'library', icon: 'library' },
  { view: 'memory', icon: 'brain' },
  { view: 'system', icon: 'monitor' },
  { view: 'settings', icon: 'settings' },
];
