// The fixed choices of the Settings screen, in the order they are offered.
import { SettingsDefaults } from '../../stores/settings';
import type { SettingsTextKey } from './texts';

export const FontStacks: readonly { label: string; stack: string }[] = [
  { label: 'System UI', stack: SettingsDefaults.font },
  { label: 'Inter', stack: 'Inter, system-ui, sans-serif' },
  { label: 'Arial', stack: 'Arial, sans-serif' },
  { label: 'Verdana', stack: 'Verdana, sans-serif' },
  { label: 'Georgia', stack: 'Georgia, serif' },
  {
    label: 'DejaVu Sans Mono',
    stack: "ui-monospace, 'DejaVu Sans Mono', 'Noto Sans Mono', 'Liberation Mono', monospace",
  },
];

export const AccentSwatches: readonly string[] = [
  '#3478ff',
  '#00bfff',
  '#2563eb',
  '#06b6d4',
  '#6366f1',
  '#8b5cf6',
  '#0ea5e9',
  '#10b981',
  '#f43f5e',
];

export const ThemeTabs: readonly { id: string; label: SettingsTextKey }[] = [
  { id: 'midnight', label: 'themeMidnight' },
  { id: 'ocean', label: 'themeOcean' },
  { id: 'amoled', label: 'themeAmoled' },
  { id: 'light', label: 'themeLight' },
];

export const ContextSizes: readonly number[] = [2048, 4096, 8192, 16384, 32768];

/** "-1m" keeps the model loaded for good. */
export const KeepAliveValues: readonly string[] = ['1m', '5m', '15m', '30m', '1h', '-1m'];
export const KEEP_FOREVER = '-1m';

/** The size part stays Russian in every language. */
export const SpeechModels: readonly { id: string; size: string; hint: SettingsTextKey }[] = [
  { id: 'tiny', size: 'tiny — 75 МБ, ', hint: 'speechTinyHint' },
  { id: 'base', size: 'base — 142 МБ, ', hint: 'speechBaseHint' },
  { id: 'small', size: 'small — 466 МБ, ', hint: 'speechSmallHint' },
  { id: 'medium', size: 'medium — 1.5 ГБ, ', hint: 'speechMediumHint' },
];
