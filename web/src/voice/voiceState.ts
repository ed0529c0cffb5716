// What the voice assistant is doing, told to every window (the island shows it).
import { broadcast } from '../api/events';

export type VoiceStateName = 'off' | 'wake' | 'listening' | 'thinking' | 'speaking';

export function emitVoiceState(state: VoiceStateName, text = ''): void {
  try {
    broadcast('voice-state', { state, text }).catch(() => {});
  } catch {
    // A window without its bridge has nobody to tell.
  }
}
