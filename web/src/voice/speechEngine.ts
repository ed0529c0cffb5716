// The speech recognizer's installation as the Models, Settings and wizard screens show it. Each
// screen holds its own state: progress is lost when the screen is left, the download goes on.
import { useCallback, useEffect, useState } from 'react';
import { sttInstall, sttStatus } from '../api/engines';
import { subscribe, type EventPayloads } from '../api/events';
import { errorText } from '../api/shared';
import type { SttStatus } from '../api/types';
import { lookupText } from '../i18n';
import { showToast } from '../stores/app';
import { currentSettings, updateSettings } from '../stores/settings';
import { voiceTexts } from './texts';

/** Asks the user a yes-or-no question (the main window's confirmation dialog). */
export type AskConfirm = (title: string, text: string) => Promise<boolean>;

export interface SpeechEngineState {
  /** The last answer of the recognizer's status; null until the first one. */
  status: SttStatus | null;
  /** What an installation running now has done; empty otherwise. */
  progress: string;
  /** Installs the recognizer and the named speech model. */
  install: (model: string) => Promise<void>;
}

/** The progress line of a recognizer download; null for another download. */
export function speechInstallProgress(event: EventPayloads['download-progress']): string | null {
  if (!event.what.startsWith('whisper')) return null;
  const name = event.what === 'whisper' ? 'Norvala Wave' : voiceTexts.modelWord();
  const total = event.total ?? 0;
  const percent = total > 0 ? Math.round(((event.completed ?? 0) / total) * 100) : 0;
  return `${name}: ${percent}%`;
}

/**
 * Installs the recognizer with one speech model, asking first for internet access when it is off.
 * The outcome is shown as a toast; `setProgress` gets "…" while it runs and "" at the end.
 * Answers false when nothing was attempted (the user kept the internet off).
 */
export async function installSpeechEngine(
  model: string,
  askConfirm: AskConfirm,
  setProgress: (text: string) => void,
): Promise<boolean> {
  if (!currentSettings().allow_internet) {
    if (!(await askConfirm(voiceTexts.internetTitle(), voiceTexts.internetAsk()))) return false;
    try {
      await updateSettings({ allow_internet: true });
    } catch (reason) {
      showToast(errorText(reason), true);
      return false;
    }
  }
  setProgress('…');
  try {
    await sttInstall(model);
    await updateSettings({ whisper_model: model });
    showToast(lookupText('done'));
  } catch (reason) {
    showToast(errorText(reason), true);
  } finally {
    setProgress('');
  }
  return true;
}

export function useSpeechEngineState(askConfirm: AskConfirm): SpeechEngineState {
  const [status, setStatus] = useState<SttStatus | null>(null);
  const [progress, setProgress] = useState('');

  const refresh = useCallback(async () => {
    try {
      setStatus(await sttStatus());
    } catch {
      // The screen keeps the last answer; the next install or visit asks again.
    }
  }, []);

  useEffect(() => {
    void refresh();
  }, [refresh]);

  useEffect(() => {
    let unlisten: (() => void) | null = null;
    let gone = false;
    subscribe('download-progress', (event) => {
      const text = speechInstallProgress(event);
      if (text !== null) setProgress(text);
    }).then((remove) => {
      if (gone) remove();
      else unlisten = remove;
    });
    return () => {
      gone = true;
      unlisten?.();
    };
  }, []);

  const install = useCallback(
    async (model: string) => {
      if (await installSpeechEngine(model, askConfirm, setProgress)) await refresh();
    },
    [askConfirm, refresh],
  );

  return { status, progress, install };
}
