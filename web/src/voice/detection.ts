// Cuts one utterance out of a stream of 16 kHz frames by loudness alone: the first frames set the
// noise floor, speech starts at the first frame clearly above it and ends after a run of quiet
// frames or at the length limit. Time is counted in frames, so the outcome depends only on the
// samples, never on the clock.
//
// The floor follows quieter frames fast and louder ones slowly. Speech among the first frames (a
// user who talks right at the beep, or a microphone whose first second was lost while the beep
// opened the sound output) lifts it only until the next pause, not for the whole start time-out.

export const SAMPLE_RATE = 16000;
export const FRAME_SAMPLES = 2048;
const FRAME_MS = (FRAME_SAMPLES / SAMPLE_RATE) * 1000;

const INITIAL_NOISE_FLOOR = 0.01;
const CALIBRATION_FRAMES = 6;
const CALIBRATION_RISE = 0.3;
const BACKGROUND_RISE = 0.05;
const FLOOR_FALL = 0.5;
const MIN_THRESHOLD = 0.015;
const THRESHOLD_OVER_FLOOR = 2.5;
const PRE_ROLL_FRAMES = 5;
const MIN_VOICED_MS = 250;

export interface SpeechLimits {
  maxMs: number;
  silenceMs: number;
  startTimeoutMs: number;
}

export const DEFAULT_LIMITS: SpeechLimits = { maxMs: 20000, silenceMs: 1200, startTimeoutMs: 8000 };

export interface DetectOptions extends Partial<SpeechLimits> {
  signal?: AbortSignal;
}

/** Where frames come from: a recorder calls its one frame handler with each new frame. */
export interface FrameSource {
  onFrame: ((frame: Float32Array) => void) | null;
}

function rootMeanSquare(frame: Float32Array): number {
  let sum = 0;
  for (const sample of frame) sum += sample * sample;
  return frame.length === 0 ? 0 : Math.sqrt(sum / frame.length);
}

function join(frames: Float32Array[]): Float32Array {
  const joined = new Float32Array(frames.reduce((length, frame) => length + frame.length, 0));
  let offset = 0;
  for (const frame of frames) {
    joined.set(frame, offset);
    offset += frame.length;
  }
  return joined;
}

/** One detection, fed frame by frame. */
export class SpeechDetector {
  private readonly limits: SpeechLimits;
  private recorded: Float32Array[] = [];
  private preRoll: Float32Array[] = [];
  private noiseFloor = INITIAL_NOISE_FLOOR;
  private calibrated = 0;
  private speaking = false;
  private voicedMs = 0;
  private silenceMs = 0;
  private waitingMs = 0;
  private outcome: Float32Array | null | undefined = undefined;

  constructor(limits: SpeechLimits) {
    this.limits = limits;
  }

  get finished(): boolean {
    return this.outcome !== undefined;
  }

  /** The utterance once finished; null without one. */
  get utterance(): Float32Array | null {
    return this.outcome ?? null;
  }

  /** Takes one frame; answers true once the detection has finished. */
  push(frame: Float32Array): boolean {
    if (this.finished) return true;
    const level = rootMeanSquare(frame);
    // Once speech has started the floor stays: a phrase begun among the first frames is measured
    // against the room before it, not against itself.
    if (!this.speaking && this.calibrated < CALIBRATION_FRAMES) {
      if (this.calibrated === 0) this.noiseFloor = level;
      else this.followFloor(level, CALIBRATION_RISE);
      this.calibrated += 1;
    }
    const voiced = level > Math.max(MIN_THRESHOLD, THRESHOLD_OVER_FLOOR * this.noiseFloor);

    if (!this.speaking) {
      this.preRoll.push(frame);
      if (this.preRoll.length > PRE_ROLL_FRAMES) this.preRoll.shift();
      if (!voiced) this.followFloor(level, BACKGROUND_RISE);
      this.waitingMs += FRAME_MS;
      if (voiced) {
        this.speaking = true;
        this.recorded = this.preRoll;
        this.preRoll = [];
      } else if (this.waitingMs > this.limits.startTimeoutMs) {
        this.finish(false);
      }
      return this.finished;
    }

    this.recorded.push(frame);
    if (voiced) {
      this.voicedMs += FRAME_MS;
      this.silenceMs = 0;
    } else {
      this.silenceMs += FRAME_MS;
    }
    if (this.silenceMs >= this.limits.silenceMs || this.recorded.length * FRAME_MS >= this.limits.maxMs) {
      this.finish(true);
    }
    return this.finished;
  }

  /** Ends the detection without an utterance. */
  cancel(): void {
    if (!this.finished) this.finish(false);
  }

  private followFloor(level: number, rise: number): void {
    const weight = level < this.noiseFloor ? FLOOR_FALL : rise;
    this.noiseFloor += weight * (level - this.noiseFloor);
  }

  private finish(withUtterance: boolean): void {
    this.outcome = withUtterance && this.voicedMs >= MIN_VOICED_MS ? join(this.recorded) : null;
    this.recorded = [];
    this.preRoll = [];
  }
}

/**
 * Listens to the source until one utterance has been cut out of it (its samples at 16 kHz), or
 * until none can come (null). Installs itself as the source's frame handler and removes itself at
 * the end, unless another detection has taken the handler over meanwhile. Never rejects.
 */
export function detectSpeech(source: FrameSource, options: DetectOptions = {}): Promise<Float32Array | null> {
  const detector = new SpeechDetector({
    maxMs: options.maxMs ?? DEFAULT_LIMITS.maxMs,
    silenceMs: options.silenceMs ?? DEFAULT_LIMITS.silenceMs,
    startTimeoutMs: options.startTimeoutMs ?? DEFAULT_LIMITS.startTimeoutMs,
  });
  const signal = options.signal;
  return new Promise((resolve) => {
    const finish = () => {
      if (source.onFrame === onFrame) source.onFrame = null;
      signal?.removeEventListener('abort', onAbort);
      resolve(detector.utterance);
    };
    const onFrame = (frame: Float32Array) => {
      if (!detector.finished && detector.push(frame)) finish();
    };
    const onAbort = () => {
      if (detector.finished) return;
      detector.cancel();
      finish();
    };
    if (signal?.aborted) {
      resolve(null);
      return;
    }
    source.onFrame = onFrame;
    signal?.addEventListener('abort', onAbort);
  });
}
