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

export type Speaker = { kind: 'web'; voice: SpeechSynthesisVoice } | { kind: 'system'; voice: SystemVoice };

const speaksLanguage = (lang: string, code: string | undefined) => code !== undefined && lang.toLowerCase().startsWith(code);

/**
 * Who reads: the voice named in the settings, of either kind; else the web engine's first voice of
 * the language, else the service's; else the web engine's first voice.
 */
export function chooseSpeaker(
  webVoices: SpeechSynthesisVoice[],
  serviceVoices: SystemVoice[],
  name: string,
  language: string,
): Speaker | null {
  const code = LANGUAGE_CODES[language];
  const web = (voice: SpeechSynthesisVoice | undefined): Speaker | null => (voice ? { kind: 'web', voice } : null);
  const system = (voice: SystemVoice | undefined): Speaker | null => (voice ? { kind: 'system', voice } : null);
  return (
    web(webVoices.find((voice) => voice.name === name)) ??
    system(serviceVoices.find((voice) => voice.name === name)) ??
    web(webVoices.find((voice) => speaksLanguage(voice.lang, code))) ??
    system(serviceVoices.find((voice) => speaksLanguage(voice.lang, code))) ??
    web(webVoices[0])
  );
}

// Whether the service's voices are needed: the web engine has neither the named voice nor one of
// the language. Asking only then spares a round trip when the engine can read.
function needsServiceVoices(webVoices: SpeechSynthesisVoice[], name: string, language: string): boolean {
  if (name !== '') return !webVoices.some((voice) => voice.name === name);
  return !webVoices.some((voice) => speaksLanguage(voice.lang, LANGUAGE_CODES[language]));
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

function readWithService(text: string, voice: SystemVoice, language: string, rate: number): Promise<void> {
  return new Promise((resolve) => {
    const reading = {
      service: true,
      ended: () => {
        if (current === reading) current = null;
        resolve();
      },
    };
    current = reading;
    ttsSpeak(text, language, voice.name, rate).then(reading.ended, reading.ended);
  });
}

/** Reads the text aloud; resolves when reading has ended or failed, and never rejects. */
export async function speakText(text: string): Promise<void> {
  stopSpeaking();
  const asked = requested;
  const synth = synthesis();
  const settings = currentSettings();
  const name = String(settings.tts_voice ?? '');
  const language = String(settings.language);
  const webVoices = synth && typeof SpeechSynthesisUtterance !== 'undefined' ? localVoices() : [];
  const serviceVoices = needsServiceVoices(webVoices, name, language) ? await systemVoices() : [];
  if (asked !== requested) return;
  const speaker = chooseSpeaker(webVoices, serviceVoices, name, language);
  const rate = Number(settings.tts_rate) || 1;
  if (speaker?.kind === 'system') return readWithService(speechText(text), speaker.voice, language, rate);
  // An engine that has not listed its voices yet still reads with its default one.
  if (synth && typeof SpeechSynthesisUtterance !== 'undefined')
    return readWithEngine(synth, speechText(text), speaker?.voice ?? null, rate);
}
