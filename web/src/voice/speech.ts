// Reading aloud with the system's own voices (never network voices): the web engine's, and the
// speech service's (speech-dispatcher) through the back end for the languages the engine lacks.
// WebKitGTK's engine brings only English voices.
import { ttsSpeak, ttsStop, ttsVoices } from '../api/engines';
import type { SystemVoice } from '../api/types';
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

/** The speech service's voices for the interface's languages; none when it cannot be reached. */
export function systemVoices(): Promise<SystemVoice[]> {
  return Promise.resolve()
    .then(ttsVoices)
    .catch(() => []);
}

/** Who reads: the web engine with one of its voices, or the speech service with a named voice
 * or its own voice for the language. */
export type Speaker = { kind: 'web'; voice: SpeechSynthesisVoice | null } | { kind: 'system'; voice: string | null };

const speaksLanguage = (lang: string, code: string | undefined) => code !== undefined && lang.toLowerCase().startsWith(code);

/**
 * The voice named in the settings: the web engine's when it has one of that name, else the
 * service's. Without a name: the engine's first voice of the language, else the service's voice
 * for it.
 */
export function chooseSpeaker(webVoices: SpeechSynthesisVoice[], name: string, language: string): Speaker {
  const named = webVoices.find((voice) => voice.name === name);
  if (named) return { kind: 'web', voice: named };
  if (name !== '') return { kind: 'system', voice: name };
  const ofLanguage = webVoices.find((voice) => speaksLanguage(voice.lang, LANGUAGE_CODES[language]));
  return ofLanguage ? { kind: 'web', voice: ofLanguage } : { kind: 'system', voice: null };
}

// The reading going on and its end. Holding the utterance keeps its events coming (an engine may
// drop those of an utterance nothing references); the end is called by a stop too, since WebKitGTK
// reports neither an end nor an error for a cancelled utterance.
let current: { ended: () => void; service: boolean } | null = null;
// Counts the readings asked for, so that one still choosing its voice knows a stop came meanwhile.
let requested = 0;

/** Cancels every utterance, spoken or queued, of either kind. */
export function stopSpeaking(): void {
  requested += 1;
  synthesis()?.cancel();
  if (current?.service) void ttsStop().catch(() => {});
  current?.ended();
}

function readWithEngine(synth: SpeechSynthesis, text: string, voice: SpeechSynthesisVoice | null, rate: number): Promise<void> {
  const utterance = new SpeechSynthesisUtterance(text);
  if (voice) {
    utterance.voice = voice;
    utterance.lang = voice.lang;
  }
  utterance.rate = rate;
  return new Promise((resolve) => {
    const reading = {
      utterance,
      service: false,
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

// Resolves with whether the service read (to its end or to a stop); false when it could not.
function readWithService(text: string, voice: string | null, language: string, rate: number): Promise<boolean> {
  return new Promise((resolve) => {
    let read = true;
    const reading = {
      service: true,
      ended: () => {
        if (current === reading) current = null;
        resolve(read);
      },
    };
    current = reading;
    Promise.resolve()
      .then(() => ttsSpeak(text, language, voice, rate))
      .then(reading.ended, () => {
        read = false;
        reading.ended();
      });
  });
}

/** Reads the text aloud; resolves when reading has ended or failed, and never rejects. */
export async function speakText(text: string): Promise<void> {
  stopSpeaking();
  const asked = requested;
  const synth = synthesis();
  const engine = synth && typeof SpeechSynthesisUtterance !== 'undefined' ? synth : null;
  const settings = currentSettings();
  const language = String(settings.language);
  const rate = Number(settings.tts_rate) || 1;
  const webVoices = engine ? localVoices() : [];
  const speaker = chooseSpeaker(webVoices, String(settings.tts_voice ?? ''), language);
  if (speaker.kind === 'system') {
    const read = await readWithService(speechText(text), speaker.voice, language, rate);
    // Without the service the engine still reads, in whatever voice it has.
    if (read || asked !== requested || !engine) return;
    return readWithEngine(engine, speechText(text), webVoices[0] ?? null, rate);
  }
  // An engine that has not listed its voices yet still reads with its default one.
  if (engine) return readWithEngine(engine, speechText(text), speaker.voice, rate);
}
