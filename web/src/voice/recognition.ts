// Speech to text through the back end's recognizer.
import { sttTranscribe } from '../api/engines';
import { detectSpeech, type DetectOptions } from './detection';
import { MicRecorder } from './recorder';
import { encodeSpeechWav } from './wav';

/** The recognizer's text for one utterance; without a model named it uses the whisper_model setting. */
export function transcribe(samples: Float32Array, language: string, model?: string | null): Promise<string> {
  return sttTranscribe(encodeSpeechWav(samples), language, model ?? null);
}

/**
 * Records one utterance on a microphone of its own and answers its text, trimmed; the empty text
 * when nobody spoke. Rejects when the microphone or the recognizer fails.
 */
export async function listenOnce(language: string, options: DetectOptions = {}): Promise<string> {
  const recorder = new MicRecorder();
  try {
    await recorder.start();
    const utterance = await detectSpeech(recorder, options);
    // The microphone is not needed while the recognizer works.
    recorder.stop();
    return utterance ? (await transcribe(utterance, language)).trim() : '';
  } finally {
    recorder.stop();
  }
}
