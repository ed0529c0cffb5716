import { defaultSettings, type Settings } from '../../stores/settings';

/** Every key back to its default, except that the wizard stays done and the chosen model stays. */
export function resetPatch(current: Settings): Settings {
  return { ...defaultSettings(), setup_done: true, default_model: current.default_model };
}
