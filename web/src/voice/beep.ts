// The short tone that tells the user a voice command is being recorded.

const GAIN = 0.08;

// One context for the page's life; it is suspended between beeps so that it costs nothing idle.
let context: AudioContext | null = null;
let playing = 0;

export function beep(frequency = 880, durationMs = 120): void {
  try {
    context ??= new AudioContext();
    const audio = context;
    if (audio.state === 'suspended') audio.resume().catch(() => {});
    const oscillator = audio.createOscillator();
    const gain = audio.createGain();
    oscillator.frequency.value = frequency;
    gain.gain.value = GAIN;
    oscillator.connect(gain).connect(audio.destination);
    oscillator.onended = () => {
      oscillator.disconnect();
      gain.disconnect();
      playing -= 1;
      if (playing === 0) audio.suspend().catch(() => {});
    };
    playing += 1;
    oscillator.start();
    oscillator.stop(audio.currentTime + durationMs / 1000);
  } catch {
    // Without audio output the command still runs; the voice state shows that it listens.
  }
}
