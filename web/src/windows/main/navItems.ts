// The sidebar's navigation, in order. Each label is the dictionary text of its view id; the chat
// is opened from the chat list and the code view from the title bar.
import {
  BookOpen,
  Boxes,
  Brain,
  Languages,
  Library,
  Monitor,
  MousePointerClick,
  Palette,
  ScanEye,
  Settings,
  type LucideIcon,
} from 'lucide-react';
import type { ViewId } from '../../stores/app';

export const NavItems: readonly { view: ViewId; icon: LucideIcon }[] = [
  { view: 'operator', icon: MousePointerClick },
  { view: 'vision', icon: ScanEye },
  { view: 'studio', icon: Palette },
  { view: 'models', icon: Boxes },
  { view: 'translate', icon: Languages },
  { view: 'knowledge', icon: BookOpen },
  { view: 'library', icon: Library },
  { view: 'memory', icon: Brain },
  { view: 'system', icon: Monitor },
  { view: 'settings', icon: Settings },
];
