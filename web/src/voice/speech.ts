// Reading aloud with the system's own voices (never network voices).
import { currentSettings } from '../stores/settings';
import { speechText } from './speechText';

const LANGUAGE_CODES: Record<string, string> = { ru: 'ru', uk: 'uk', en: 'en' };

function synthesis(): SpeechSynthesis | null {
  return typeof speechSynthesis === 'undefined' ? null : speechSynthesis;
}

// WebKitGTK's built-in synthesizer (Flite) marks its voices as not local, though nothing of it
// leaves the machine; it is known by the service address it leaves empty, which a network voice
// always has.
function isLocal(voice: SpeechSynthesisVoice): boolean {
  return voice.localService || voice.voiceURI === '';
}

/** The voices that speak on this machine, in the system's order. */
export function localVoices(): SpeechSynthesisVoice[] {
  return synthesis()?.getVoices().filter(isLocal) ?? [];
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

// The utterance being read and the end of its reading. Holding the utterance keeps its events
// coming (an engine may drop those of an utterance nothing references); the end is called by a
// stop too, since WebKitGTK reports neither an end nor an error for a cancelled utterance.
let current: { utterance: SpeechSynthesisUtterance; ended: () => void } | null = null;

/** Cancels every utterance, spoken or queued. */
export function stopSpeaking(): void {
  synthesis()?.cancel();
  current?.ended();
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
    const reading = {
      utterance,
      ended: () => {
        if (current === reading) current = null;
        resolve();
      },
    };
    utterance.onend = reading.ended;
    utterance.onerror = reading.ended;
    current = reading;
    try {
      synth.speak(utterance);
    } catch {
      reading.ended();
    }
  });
}
