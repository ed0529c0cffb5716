// Voice commands and the wake-phrase loop: the main window listens in the background for a
// greeting addressed to the assistant, records the command that follows, sends it to the quick
// chat and reads the answer aloud.
import { chatSend } from '../api/chat';
import { quickChatId } from '../api/data';
import { sttStatus } from '../api/engines';
import { broadcast, subscribe } from '../api/events';
import { errorText } from '../api/shared';
import { currentSettings, type Settings } from '../stores/settings';
import { beep } from './beep';
import { detectSpeech, type SpeechLimits } from './detection';
import { transcribe } from './recognition';
import { MicRecorder } from './recorder';
import { speakText, stopSpeaking } from './speech';
import { voiceTexts } from './texts';
import { emitVoiceState } from './voiceState';
import { isWakePhrase } from './wakePhrase';

const COMMAND_LIMITS: SpeechLimits = { maxMs: 20000, silenceMs: 1300, startTimeoutMs: 7000 };
const WAKE_LIMITS: SpeechLimits = { maxMs: 3500, silenceMs: 600, startTimeoutMs: 60000 };
// A wake recording cut by the length limit (28 frames) is longer than this: only a short phrase
// followed by a pause wakes the assistant.
const WAKE_SAMPLE_LIMIT = 56000;
const IDLE_WAIT_MS = 400;

let wakeRecorder: MicRecorder | null = null;
let wakeAbort = new AbortController();
let wakeLoopOn = false;
let commandBusy = false;
// The microphone the running command records on: its own, or the loop's.
let commandRecorder: MicRecorder | null = null;
// A start in progress, shared by the callers that ask meanwhile. A stop makes a new generation:
// the start under way then closes its microphone instead of switching the loop on.
let wakeGeneration = 0;
let wakeStart: { generation: number; promise: Promise<void> } | null = null;

function notify(text: string): void {
  broadcast('notify', { text }).catch(() => {});
}

function restingState(): 'wake' | 'off' {
  return wakeLoopOn ? 'wake' : 'off';
}

function sleep(ms: number): Promise<void> {
  return new Promise((resolve) => setTimeout(resolve, ms));
}

/** Sends a recognised command to the quick chat and reads the answer (or the error) aloud. */
export async function voiceCommand(text: string): Promise<void> {
  emitVoiceState('thinking', text);
  const chatId = await quickChatId();
  let answer = '';
  const unlisten = await subscribe('chat-token', (token) => {
    if (token.chat_id === chatId) answer += token.content;
  });
  try {
    const settings = currentSettings();
    await chatSend(chatId, text, [], {
      model: String(settings.default_model),
      think: false,
      tools: Boolean(settings.allow_control || settings.allow_files),
      use_kb: false,
      language: String(settings.language),
    });
  } catch (reason) {
    answer = errorText(reason);
  } finally {
    unlisten();
  }
  emitVoiceState('speaking', answer);
  await speakText(answer);
}

/** Records and carries out one voice command; a trigger while one runs is ignored. */
export async function runVoiceCommand(): Promise<void> {
  if (commandBusy) return;
  if (currentSettings().mic_muted) {
    notify(voiceTexts.micMuted());
    return;
  }
  commandBusy = true;
  stopSpeaking();
  let ownRecorder = false;
  try {
    let recorder: MicRecorder;
    if (wakeRecorder?.active) {
      // The loop's microphone is shared: its detection gives way and gets a fresh signal.
      recorder = wakeRecorder;
      wakeAbort.abort();
      wakeAbort = new AbortController();
    } else {
      recorder = new MicRecorder();
      ownRecorder = true;
    }
    commandRecorder = recorder;
    if (ownRecorder) await recorder.start();
    beep();
    emitVoiceState('listening');
    const utterance = await detectSpeech(recorder, COMMAND_LIMITS);
    if (!utterance) {
      emitVoiceState(restingState(), voiceTexts.notHeard());
      return;
    }
    emitVoiceState('thinking', voiceTexts.recognizing());
    const text = (await transcribe(utterance, String(currentSettings().language))).trim();
    if (!text) {
      emitVoiceState(restingState());
      return;
    }
    await voiceCommand(text);
  } catch (reason) {
    notify(voiceTexts.errorPrefix() + errorText(reason));
  } finally {
    // A shared microphone whose loop was stopped meanwhile was left to this command to close.
    if (commandRecorder && (ownRecorder || commandRecorder !== wakeRecorder)) commandRecorder.stop();
    commandRecorder = null;
    commandBusy = false;
    emitVoiceState(restingState());
  }
}

async function wakeLoop(recorder: MicRecorder, model: string): Promise<void> {
  const running = () => wakeLoopOn && wakeRecorder === recorder;
  while (running()) {
    if (commandBusy || currentSettings().mic_muted) {
      await sleep(IDLE_WAIT_MS);
      continue;
    }
    const utterance = await detectSpeech(recorder, { ...WAKE_LIMITS, signal: wakeAbort.signal });
    if (!running()) return;
    if (!utterance || utterance.length > WAKE_SAMPLE_LIMIT) continue;
    try {
      const text = await transcribe(utterance, String(currentSettings().language), model);
      if (isWakePhrase(text)) await runVoiceCommand();
    } catch {
      // A failed attempt costs one phrase; the loop keeps listening.
    }
  }
}

/** The smallest installed model: the background loop should stay light. */
function wakeModel(models: string[]): string {
  if (models.includes('tiny')) return 'tiny';
  if (models.includes('base')) return 'base';
  return models[0];
}

async function openWakeLoop(generation: number): Promise<void> {
  const status = await sttStatus();
  if (!status.binary || status.models.length === 0) throw new Error(voiceTexts.installFirst());
  const recorder = new MicRecorder();
  await recorder.start();
  if (generation !== wakeGeneration) {
    recorder.stop();
    return;
  }
  wakeRecorder = recorder;
  wakeLoopOn = true;
  emitVoiceState('wake');
  wakeAbort = new AbortController();
  void wakeLoop(recorder, wakeModel(status.models));
}

/**
 * Starts listening for the wake phrase. Rejects when the recognizer or its models are missing, or
 * when the microphone cannot be opened; the loop then stays off, so a later start can try again.
 */
export function startWakeLoop(): Promise<void> {
  if (wakeLoopOn) return Promise.resolve();
  if (wakeStart?.generation !== wakeGeneration) {
    const start = { generation: wakeGeneration, promise: openWakeLoop(wakeGeneration) };
    wakeStart = start;
    start.promise
      .finally(() => {
        if (wakeStart === start) wakeStart = null;
      })
      .catch(() => {});
  }
  return wakeStart.promise;
}

/** Ends the loop; a command already running finishes on its own and then reports "off". */
export function stopWakeLoop(): void {
  wakeGeneration += 1;
  wakeLoopOn = false;
  wakeAbort.abort();
  if (wakeRecorder !== commandRecorder) wakeRecorder?.stop();
  wakeRecorder = null;
  emitVoiceState('off');
}

/**
 * The main window's handler of each new settings object: the loop is stopped or started when the
 * microphone switch or the wake-phrase switch changes. A failed start is left to the switches,
 * which show it.
 */
export function wakeLoopFollower(initial: Settings): (next: Settings) => void {
  let previous = initial;
  return (next) => {
    const changed =
      Boolean(next.mic_muted) !== Boolean(previous.mic_muted) ||
      Boolean(next.wake_word) !== Boolean(previous.wake_word);
    previous = next;
    if (!changed) return;
    if (next.mic_muted || !next.wake_word) stopWakeLoop();
    else startWakeLoop().catch(() => {});
  };
}
