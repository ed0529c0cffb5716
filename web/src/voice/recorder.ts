// The microphone as a stream of 16 kHz frames of 2048 samples, delivered to one frame handler.
import { FRAME_SAMPLES, SAMPLE_RATE, type FrameSource } from './detection';
import { Downsampler } from './downsample';
import { voiceTexts } from './texts';

interface OpenedContext {
  context: AudioContext;
  source: MediaStreamAudioSourceNode;
}

function connectAt(stream: MediaStream, options?: AudioContextOptions): OpenedContext {
  const context = new AudioContext(options);
  try {
    return { context, source: context.createMediaStreamSource(stream) };
  } catch (reason) {
    context.close().catch(() => {});
    throw reason;
  }
}

// A web view that refuses a 16 kHz context (or a 16 kHz source from a device of another rate)
// gets the device's own rate; the frames are then brought down to 16 kHz on the way.
function openContext(stream: MediaStream): OpenedContext {
  try {
    return connectAt(stream, { sampleRate: SAMPLE_RATE });
  } catch {
    return connectAt(stream);
  }
}

function frameMaker(rate: number): (block: Float32Array) => Float32Array[] {
  if (rate === SAMPLE_RATE) return (block) => [Float32Array.from(block)];
  const downsampler = new Downsampler(rate);
  return (block) => downsampler.push(block);
}

export class MicRecorder implements FrameSource {
  onFrame: ((frame: Float32Array) => void) | null = null;
  private stream: MediaStream | null = null;
  private context: AudioContext | null = null;
  private node: ScriptProcessorNode | null = null;

  /** True while a microphone stream is held. */
  get active(): boolean {
    return this.stream !== null;
  }

  /** Opens the microphone; rejects when it is refused, missing or not offered by the web view. */
  async start(): Promise<void> {
    if (this.stream) return;
    const devices = navigator.mediaDevices;
    if (!devices || typeof devices.getUserMedia !== 'function') {
      throw new Error(voiceTexts.micUnavailable());
    }
    const stream = await devices.getUserMedia({
      audio: { channelCount: 1, echoCancellation: true, noiseSuppression: true, autoGainControl: true },
    });
    try {
      const { context, source } = openContext(stream);
      const node = context.createScriptProcessor(FRAME_SAMPLES, 1, 1);
      const toFrames = frameMaker(context.sampleRate);
      node.onaudioprocess = (event) => {
        for (const frame of toFrames(event.inputBuffer.getChannelData(0))) this.onFrame?.(frame);
      };
      source.connect(node);
      node.connect(context.destination);
      // A context made outside a user gesture may start suspended; it would deliver no frames.
      if (context.state === 'suspended') context.resume().catch(() => {});
      this.stream = stream;
      this.context = context;
      this.node = node;
    } catch (reason) {
      for (const track of stream.getTracks()) track.stop();
      throw reason;
    }
  }

  stop(): void {
    for (const track of this.stream?.getTracks() ?? []) track.stop();
    if (this.node) {
      this.node.onaudioprocess = null;
      this.node.disconnect();
    }
    this.context?.close().catch(() => {});
    this.stream = null;
    this.context = null;
    this.node = null;
  }
}
