// The user's own PC controls: media keys, volume, screenshots, screen text, the selected text,
// programs and the error log. A module apart from the file tools, so the island's page, which
// may not write files, loads none of them.
import { invoke } from '../bridge';
import type { SavedImage } from './types';

export const media = (action: 'previous' | 'play_pause' | 'next') =>
  invoke<null>('cmd_media', { action });
export const volume = (level?: number | null, mute?: boolean | null) =>
  invoke<number | null>('cmd_volume', { level: level ?? null, mute: mute ?? null });
export const screenshot = () => invoke<SavedImage>('cmd_screenshot');
export const screenOcr = () => invoke<string>('cmd_screen_ocr');
export const grabSelection = () => invoke<string>('cmd_grab_selection');
export const launch = (name: string) => invoke<string>('cmd_launch', { name });
export const systemErrors = (hours: number) => invoke<string>('cmd_system_errors', { hours });
