// The studio's tabs in display order, each offered while the policy shows its feature.
import type { TextTriple } from '../../i18n';

export type StudioTabId = 'gen' | 'edit' | 'upscale' | 'pixel' | 'icon' | 'mesh' | 'motion' | 'audio';

export interface StudioTab {
  id: StudioTabId;
  /** The model family whose glyph the tab shows. */
  icon: string;
  /** The feature key of the policy. */
  gate: string;
  label: TextTriple;
}

export const StudioTabs: readonly StudioTab[] = [
  { id: 'gen', icon: 'render', gate: 'render', label: ['Изображения', 'Зображення', 'Images'] },
  { id: 'edit', icon: 'render', gate: 'render', label: ['Редактирование фото', 'Редагування фото', 'Photo edit'] },
  { id: 'upscale', icon: 'render', gate: 'render', label: ['Улучшение качества', 'Покращення якості', 'Upscale'] },
  { id: 'pixel', icon: 'bit', gate: 'render', label: ['Пиксель-арт', 'Піксель-арт', 'Pixel art'] },
  { id: 'icon', icon: 'render', gate: 'render', label: ['Иконки', 'Іконки', 'Icons'] },
  { id: 'mesh', icon: 'mesh', gate: 'mesh', label: ['3D', '3D', '3D'] },
  { id: 'motion', icon: 'motion', gate: 'motion', label: ['Анимация', 'Анімація', 'Animation'] },
  { id: 'audio', icon: 'audio', gate: 'audio', label: ['Звук и музыка', 'Звук і музика', 'Sound & music'] },
];

export function visibleTabs(featureVisible: (key: string) => boolean): StudioTab[] {
  return StudioTabs.filter((tab) => featureVisible(tab.gate));
}

/** Images when offered, else the first tab offered: a hidden tab's content is never shown. */
export function openingTab(tabs: readonly StudioTab[]): StudioTabId | null {
  return tabs.find((tab) => tab.id === 'gen')?.id ?? tabs[0]?.id ?? null;
}
