// The short tone that tells the user a voice command is being recorded.
import { holdOutput, outputContext } from '../engines/audioOutput';

const GAIN = 0.08;

export function beep(frequency = 880, durationMs = 120): void {
  try {
    const audio = outputContext();
    const oscillator = audio.createOscillator();
    const gain = audio.createGain();
    oscillator.frequency.value = frequency;
    gain.gain.value = GAIN;
    oscillator.connect(gain).connect(audio.destination);
    oscillator.start();
    oscillator.stop(audio.currentTime + durationMs / 1000);
    holdOutput(oscillator, () => {
      oscillator.disconnect();
      gain.disconnect();
    });
  } catch {
    // Without audio output the command still runs; the voice state shows that it listens.
  }
}
