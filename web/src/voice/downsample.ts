// Turns audio blocks of the device's rate into the detector's frames: 2048 samples at 16 kHz.
import { FRAME_SAMPLES, SAMPLE_RATE } from './detection';

/**
 * Each output sample is the mean of the input samples that fall into its span, a box filter that
 * keeps the worst aliasing out of the speech band. Blocks may have any length; frames come out
 * whole, and the remainder waits for the next block.
 */
export class Downsampler {
  private readonly step: number;
  private owed: number;
  private sum = 0;
  private count = 0;
  private last = 0;
  private frame = new Float32Array(FRAME_SAMPLES);
  private filled = 0;

  constructor(inputRate: number) {
    this.step = inputRate / SAMPLE_RATE;
    this.owed = this.step;
  }

  push(block: Float32Array): Float32Array[] {
    const frames: Float32Array[] = [];
    for (const sample of block) {
      this.sum += sample;
      this.count += 1;
      this.owed -= 1;
      // Below 16 kHz one input sample spans several output samples: they repeat its value.
      while (this.owed <= 0) {
        if (this.count > 0) this.last = this.sum / this.count;
        this.sum = 0;
        this.count = 0;
        this.owed += this.step;
        this.frame[this.filled++] = this.last;
        if (this.filled === FRAME_SAMPLES) {
          frames.push(this.frame);
          this.frame = new Float32Array(FRAME_SAMPLES);
          this.filled = 0;
        }
      }
    }
    return frames;
  }
}
