// Start-up of the main window. Steps run in order; a failed settings load ends the sequence, and
// the window then shows its layout with the defaults.
import { windowsByLabel } from '../../bridge';
import { subscribe } from '../../api/events';
import { ollamaStart } from '../../api/ollama';
import { errorText } from '../../api/shared';
import {
  refreshServer,
  reloadAgents,
  reloadChats,
  reloadProjects,
  reloadPrompts,
  showToast,
  toastError,
} from '../../stores/app';
import { loadPolicy } from '../../stores/policy';
import { listenChatEvents } from '../../stores/stream';
import { applySettings, currentSettings, loadSettings, type Settings } from '../../stores/settings';
import { runVoiceCommand, startWakeLoop, wakeLoopFollower } from '../../voice';
import { mainText } from './texts';

export const SERVER_POLL_MS = 15000;

export async function bootMainWindow(): Promise<void> {
  try {
    await loadSettings();
  } catch (reason) {
    showToast(
      mainText('settingsLoadFailed') + errorText(reason),
      true,
    );
    return;
  }

  await loadPolicy();

  await Promise.allSettled([reloadChats(), reloadProjects(), reloadAgents(), reloadPrompts()]);

  // A failure here (a save inside the branded-model pass) is shown, and the listeners and the
  // poll below still start.
  try {
    const status = await refreshServer();
    if (status && !status.running && status.installed) {
      ollamaStart()
        .then(() => refreshServer())
        .catch(() => {});
    }
  } catch (reason) {
    toastError(reason);
  }

  // Titles and order of the chats change when an answer ends.
  await listenChatEvents((_chatId, error) => {
    if (error) showToast(error, true);
    reloadChats().catch(toastError);
  });

  const followWakeSettings = wakeLoopFollower(currentSettings());
  await subscribe('settings-changed', (payload) => {
    applySettings(payload as Settings);
    followWakeSettings(payload as Settings);
  });
  await subscribe('notify', (payload) => showToast(payload.text));
  await subscribe('voice-activate', () => void runVoiceCommand());
  await subscribe('admin-auto', (payload) =>
    showToast('Разрешено автоматически (админ): ' + payload.tool),
  );

  const settings = currentSettings();
  if (settings.island && settings.setup_done) {
    await windowsByLabel()
      .show('island')
      .catch(() => {});
  }

  // Not awaited: the window should not wait on the microphone to come up.
  if (settings.wake_word && !settings.mic_muted) {
    startWakeLoop().catch((reason) => showToast(errorText(reason), true));
  }

  setInterval(() => {
    refreshServer().catch(() => {});
  }, SERVER_POLL_MS);
}
