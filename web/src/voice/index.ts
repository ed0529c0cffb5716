// The voice assistant: microphone, speech detection and recognition, the wake phrase, voice
// commands and reading aloud.
export { runVoiceCommand, startWakeLoop, stopWakeLoop, voiceCommand, wakeLoopFollower } from './assistant';
export { beep } from './beep';
export { DEFAULT_LIMITS, detectSpeech, type DetectOptions, type SpeechLimits } from './detection';
export { listenOnce, transcribe } from './recognition';
export { MicRecorder } from './recorder';
export { localVoices, onVoicesChanged, speakText, stopSpeaking, systemVoices } from './speech';
export { speechText } from './speechText';
export {
  installSpeechEngine,
  speechInstallProgress,
  useSpeechEngineState,
  type AskConfirm,
  type SpeechEngineState,
} from './speechEngine';
export { emitVoiceState, type VoiceStateName } from './voiceState';
export { isWakePhrase } from './wakePhrase';
export { encodeSpeechWav } from './wav';
