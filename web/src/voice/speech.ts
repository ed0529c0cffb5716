// Reading aloud with the system's own voices (never network voices).
import { currentSettings } from '../stores/settings';
import { speechText } from './speechText';

const LANGUAGE_CODES: Record<string, string> = { ru: 'ru', uk: 'uk', en: 'en' };

function synthesis(): SpeechSynthesis | null {
  return typeof speechSynthesis === 'undefined' ? null : speechSynthesis;
}

/** The voices that speak on this machine, in the system's order. */
export function localVoices(): SpeechSynthesisVoice[] {
  return synthesis()?.getVoices().filter((voice) => voice.localService) ?? [];
}

/**
 * Calls back with the local voices at once when the system already knows them, and again on
 * every change of the list; answers the function that ends the subscription.
 */
export function onVoicesChanged(callback: (voices: SpeechSynthesisVoice[]) => void): () => void {
  const synth = synthesis();
  if (!synth) return () => {};
  const changed = () => callback(localVoices());
  if (synth.getVoices().length > 0) changed();
  synth.addEventListener('voiceschanged', changed);
  return () => synth.removeEventListener('voiceschanged', changed);
}

/** The voice named in the settings, else the first of the language, else the first of all. */
export function chooseVoice(
  voices: SpeechSynthesisVoice[],
  name: string,
  language: string,
): SpeechSynthesisVoice | null {
  const code = LANGUAGE_CODES[language];
  return (
    voices.find((voice) => voice.name === name) ??
    (code ? voices.find((voice) => voice.lang.toLowerCase().startsWith(code)) : undefined) ??
    voices[0] ??
    null
  );
}

// The utterance being spoken is held here: an engine may drop the events of an utterance that
// nothing references any more.
let current: SpeechSynthesisUtterance | null = null;

/** Cancels every utterance, spoken or queued. */
export function stopSpeaking(): void {
  synthesis()?.cancel();
}

/** Reads the text aloud; resolves when reading has ended or failed, and never rejects. */
export function speakText(text: string): Promise<void> {
  const synth = synthesis();
  if (!synth || typeof SpeechSynthesisUtterance === 'undefined') return Promise.resolve();
  stopSpeaking();
  const settings = currentSettings();
  const utterance = new SpeechSynthesisUtterance(speechText(text));
  const voice = chooseVoice(localVoices(), String(settings.tts_voice), String(settings.language));
  if (voice) {
    utterance.voice = voice;
    utterance.lang = voice.lang;
  }
  utterance.rate = Number(settings.tts_rate) || 1;
  return new Promise((resolve) => {
    const ended = () => {
      if (current === utterance) current = null;
      resolve();
    };
    utterance.onend = ended;
    utterance.onerror = ended;
    current = utterance;
    try {
      synth.speak(utterance);
    } catch {
      ended();
    }
  });
}
