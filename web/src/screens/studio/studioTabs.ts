// The studio's tabs in display order, each offered while the policy shows its feature.
import type { StudioTextKey } from './texts';

export type StudioTabId = 'gen' | 'edit' | 'upscale' | 'pixel' | 'icon' | 'mesh' | 'motion' | 'audio';

export interface StudioTab {
  id: StudioTabId;
  /** The model family whose glyph the tab shows. */
  icon: string;
  /** The feature key of the policy. */
  gate: string;
  label: StudioTextKey;
}

export const StudioTabs: readonly StudioTab[] = [
  { id: 'gen', icon: 'render', gate: 'render', label: 'tabGen' },
  { id: 'edit', icon: 'render', gate: 'render', label: 'tabEdit' },
  { id: 'upscale', icon: 'render', gate: 'render', label: 'tabUpscale' },
  { id: 'pixel', icon: 'bit', gate: 'render', label: 'tabPixel' },
  { id: 'icon', icon: 'render', gate: 'render', label: 'tabIcon' },
  { id: 'mesh', icon: 'mesh', gate: 'mesh', label: 'tabMesh' },
  { id: 'motion', icon: 'motion', gate: 'motion', label: 'tabMotion' },
  { id: 'audio', icon: 'audio', gate: 'audio', label: 'tabAudio' },
];

export function visibleTabs(featureVisible: (key: string) => boolean): StudioTab[] {
  return StudioTabs.filter((tab) => featureVisible(tab.gate));
}

/** Images when offered, else the first tab offered: a hidden tab's content is never shown. */
export function openingTab(tabs: readonly StudioTab[]): StudioTabId | null {
  return tabs.find((tab) => tab.id === 'gen')?.id ?? tabs[0]?.id ?? null;
}
