// What the voice screen tests watch inside the page: the tones played, the microphones opened,
// and what is read aloud. Headless Chromium has no speech voices (every utterance fails at once),
// so a recording stand-in takes speechSynthesis's place; the test ends each utterance when it
// chooses, or they end by themselves. Self-contained: its source text is sent into the page.

export interface SpokenUtterance {
  text: string;
  rate: number;
}

export interface VoiceProbe {
  beeps: number[];
  microphones: number;
  /** Tracks of every microphone stream opened, "live" or "ended". */
  trackStates(): string[];
  spoken: SpokenUtterance[];
  /** Whether utterances end by themselves right after they start. */
  autoEnd: boolean;
  /** Ends the utterance being read. */
  endSpeech(): void;
}

declare global {
  interface Window {
    __voice: VoiceProbe;
  }
}

export function installVoiceProbes(): void {
  const streams: MediaStream[] = [];
  let speaking: SpeechSynthesisUtterance | null = null;
  const end = (utterance: SpeechSynthesisUtterance, type: 'end' | 'error') => {
    if (speaking !== utterance) return;
    speaking = null;
    utterance.dispatchEvent(new Event(type));
  };
  const probe: VoiceProbe = {
    beeps: [],
    microphones: 0,
    trackStates: () => streams.flatMap((stream) => stream.getTracks().map((track) => track.readyState)),
    spoken: [],
    autoEnd: true,
    endSpeech() {
      if (speaking) end(speaking, 'end');
    },
  };

  const start = OscillatorNode.prototype.start;
  OscillatorNode.prototype.start = function (this: OscillatorNode, when?: number) {
    probe.beeps.push(this.frequency.value);
    return start.call(this, when);
  };

  const getUserMedia = MediaDevices.prototype.getUserMedia;
  MediaDevices.prototype.getUserMedia = function (this: MediaDevices, constraints?: MediaStreamConstraints) {
    probe.microphones += 1;
    return getUserMedia.call(this, constraints).then((stream) => {
      streams.push(stream);
      return stream;
    });
  };

  const synthesis = {
    get speaking() {
      return speaking !== null;
    },
    pending: false,
    paused: false,
    getVoices: () => [],
    speak(utterance: SpeechSynthesisUtterance) {
      if (speaking) end(speaking, 'error');
      speaking = utterance;
      probe.spoken.push({ text: utterance.text, rate: utterance.rate });
      if (probe.autoEnd) setTimeout(() => end(utterance, 'end'), 0);
    },
    cancel() {
      if (speaking) end(speaking, 'error');
    },
    pause() {},
    resume() {},
    addEventListener() {},
    removeEventListener() {},
  };
  Object.defineProperty(window, 'speechSynthesis', { value: synthesis, configurable: true });
  window.__voice = probe;
}
