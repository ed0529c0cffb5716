// The Sound tab: a model writes a score or synthesizer layers, Norvala Audio renders, plays and
// writes them as WAV.
import { Play } from 'lucide-react';
import { useEffect, useRef, useState } from 'react';
import { aiJson } from '../../api/ollama';
import { encodeWav, playSound, renderSound, soundPrompt } from '../../engines/sound';
import { fieldOf } from '../../engines/values';
import { toastError, useApp } from '../../stores/app';
import { useSettings } from '../../stores/settings';
import { engineTabModel, SoundModelFamilies } from './engineModel';
import { saveResult } from './studioActions';
import { studioText } from './texts';

const WAVE_WIDTH = 800;
const WAVE_HEIGHT = 120;

function Waveform({ buffer }: { buffer: AudioBuffer }) {
  const canvas = useRef<HTMLCanvasElement>(null);

  useEffect(() => {
    const context = canvas.current?.getContext('2d');
    if (!context) return;
    const samples = buffer.getChannelData(0);
    const n = samples.length;
    const middle = WAVE_HEIGHT / 2;
    const reach = WAVE_HEIGHT * 0.45;
    context.clearRect(0, 0, WAVE_WIDTH, WAVE_HEIGHT);
    context.beginPath();
    for (let x = 0; x < WAVE_WIDTH; x += 1) {
      let peak = 0;
      const end = Math.floor(((x + 1) / WAVE_WIDTH) * n);
      for (let i = Math.floor((x / WAVE_WIDTH) * n); i < end; i += 1) peak = Math.max(peak, Math.abs(samples[i]));
      context.moveTo(x, middle - reach * peak);
      context.lineTo(x, middle + reach * peak);
    }
    context.strokeStyle = '#00bfff';
    context.stroke();
  }, [buffer]);

  return <canvas className="waveform" ref={canvas} width={WAVE_WIDTH} height={WAVE_HEIGHT} />;
}

const play = (buffer: AudioBuffer) => {
  try {
    playSound(buffer);
  } catch (reason) {
    toastError(reason);
  }
};

export function SoundTab() {
  const settings = useSettings();
  const installed = useApp((app) => app.models);
  const model = engineTabModel(SoundModelFamilies, settings, installed);
  const [prompt, setPrompt] = useState('');
  const [description, setDescription] = useState<unknown>(null);
  const [buffer, setBuffer] = useState<AudioBuffer | null>(null);
  const [busy, setBusy] = useState(false);

  const create = async () => {
    if (!model) return;
    setBusy(true);
    try {
      const reply = await aiJson(model, soundPrompt, prompt);
      const rendered = await renderSound(reply);
      setDescription(reply);
      setBuffer(rendered);
      // The sound stays on the tab even where the platform cannot play it.
      play(rendered);
    } catch (reason) {
      toastError(reason);
    } finally {
      setBusy(false);
    }
  };

  return (
    <div className="col engine-tab sound-tab">
      <div className="sub">{studioText('soundNote')}</div>
      <div className="row">
        <input
          className="grow engine-prompt"
          value={prompt}
          placeholder={studioText('soundPlaceholder')}
          onChange={(event) => setPrompt(event.target.value)}
        />
        <button className="btn primary engine-create" disabled={!prompt.trim() || busy || !model} onClick={create}>
          {busy ? '…' : '✦ ' + studioText('createSound')}
        </button>
      </div>
      {description !== null && buffer && (
        <>
          <Waveform buffer={buffer} />
          <div className="sub engine-status">
            {`${studioText(fieldOf(description, 'kind') === 'music' ? 'music' : 'soundEffect')} · ${buffer.duration.toFixed(1)} с`}
          </div>
          <div className="row">
            <button className="icon-btn play-sound" onClick={() => play(buffer)}>
              <Play size={16} />
            </button>
            <button className="btn save-wav" onClick={() => saveResult(encodeWav(buffer), 'sound.wav', 'wav')}>
              WAV
            </button>
          </div>
        </>
      )}
    </div>
  );
}
