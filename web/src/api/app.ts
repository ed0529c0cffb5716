// Application core: the settings object and the island's placement.
import { invoke } from '../bridge';

export const getSettings = () => invoke<Record<string, unknown> | null>('get_settings');
export const saveSettings = (value: Record<string, unknown>) =>
  invoke<null>('save_settings', { value });
export const islandResetPosition = () => invoke<null>('island_reset_position');
