// The window's copy of the settings object: loaded over the defaults, saved whole, and kept in
// step with the other windows through `settings-changed`.
import { getSettings, saveSettings } from '../api/app';
import { broadcast } from '../api/events';
import { setLanguage } from '../i18n';
import { applyAppearance } from './appearance';
import { defaultSettings, type Settings } from './settingsDefaults';
import { createStore, useStoreValue } from './store';
import { storeText } from './texts';

export { SettingsDefaults, defaultSettings } from './settingsDefaults';
export type { Settings } from './settingsDefaults';
export { applyAppearance } from './appearance';
export { currentLanguage, setLanguage } from '../i18n';

const store = createStore<Settings>(defaultSettings());

// Saving stays off until a load has succeeded: saving the defaults over a stored object that
// failed to load would lose the user's settings.
let loaded = false;

function show(settings: Settings): void {
  setLanguage(String(settings.language));
  applyAppearance(settings);
  store.set(settings);
}

/** The stored object laid over the defaults (shallow: a stored object value replaces the default). */
export function mergeOverDefaults(stored: Record<string, unknown> | null): Settings {
  return { ...defaultSettings(), ...(stored ?? {}) } as Settings;
}

export async function loadSettings(): Promise<Settings> {
  const stored = await getSettings();
  const settings = mergeOverDefaults(stored);
  loaded = true;
  show(settings);
  return settings;
}

export function currentSettings(): Settings {
  return store.get();
}

export async function updateSettings(patch: Partial<Settings>): Promise<void> {
  if (!loaded) {
    throw new Error(storeText('settingsNotLoaded'));
  }
  const next = { ...store.get(), ...patch } as Settings;
  show(next);
  await saveSettings(next);
  await broadcast('settings-changed', next);
}

/** Takes another window's object as it is: no merge, no save, no event. */
export function applySettings(settings: Settings): void {
  show(settings);
}

export function useSettings(): Settings {
  return useStoreValue(store, (settings) => settings);
}
