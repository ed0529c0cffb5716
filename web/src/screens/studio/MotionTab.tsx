// The Animation tab: a model writes keyframes, Norvala Motion loops them and records WebM.
import { useEffect, useRef, useState } from 'react';
import { aiJson } from '../../api/ollama';
import { checkAnimation, drawFrame, motionPrompt, normalizeAnimation, recordingExtension, recordWebm, type Animation } from '../../engines/motion';
import { toastError, useApp } from '../../stores/app';
import { useSettings } from '../../stores/settings';
import { engineTabModel, MotionModelFamilies } from './engineModel';
import { saveResult } from './studioActions';
import { studioText } from './texts';

/** Loops the animation until it changes or the tab closes; a frame that fails stops the loop. */
function MotionPreview({ animation }: { animation: Animation }) {
  const canvas = useRef<HTMLCanvasElement>(null);

  useEffect(() => {
    const context = canvas.current?.getContext('2d');
    if (!context) return;
    let frame = 0;
    const started = performance.now();
    const draw = (now: number) => {
      try {
        const seconds = Math.max(0, now - started) / 1000;
        drawFrame(context, animation, (seconds % animation.duration) / animation.duration);
        frame = requestAnimationFrame(draw);
      } catch (reason) {
        toastError(reason);
      }
    };
    frame = requestAnimationFrame(draw);
    return () => cancelAnimationFrame(frame);
  }, [animation]);

  return <canvas className="motion-preview" ref={canvas} width={animation.width} height={animation.height} />;
}

export function MotionTab() {
  const settings = useSettings();
  const installed = useApp((app) => app.models);
  const model = engineTabModel(MotionModelFamilies, settings, installed);
  const [prompt, setPrompt] = useState('');
  const [animation, setAnimation] = useState<Animation | null>(null);
  const [busy, setBusy] = useState<'idle' | 'gen' | 'rec'>('idle');

  const create = async () => {
    if (!model) return;
    setBusy('gen');
    try {
      const next = normalizeAnimation(await aiJson(model, motionPrompt, prompt));
      checkAnimation(next);
      setAnimation(next);
    } catch (reason) {
      toastError(reason);
    } finally {
      setBusy('idle');
    }
  };

  const record = async () => {
    if (!animation) return;
    setBusy('rec');
    try {
      const extension = recordingExtension();
      await saveResult(await recordWebm(animation), 'animation.' + extension, extension);
    } catch (reason) {
      toastError(reason);
    } finally {
      setBusy('idle');
    }
  };

  return (
    <div className="col engine-tab motion-tab">
      <div className="sub">{studioText('motionNote')}</div>
      <div className="row">
        <input
          className="grow engine-prompt"
          value={prompt}
          placeholder={studioText('motionPlaceholder')}
          onChange={(event) => setPrompt(event.target.value)}
        />
        <button className="btn primary engine-create" disabled={!prompt.trim() || busy !== 'idle' || !model} onClick={create}>
          {busy === 'gen' ? '…' : '✦ ' + studioText('createMotion')}
        </button>
      </div>
      {animation && (
        <>
          <MotionPreview animation={animation} />
          <div className="sub engine-status">
            {`${animation.duration} с · ${animation.fps} fps · ${animation.shapes.length} ${studioText('shapes')}`}
          </div>
          <div className="row">
            <button className="btn save-webm" disabled={busy !== 'idle'} onClick={record}>
              {busy === 'rec' ? studioText('recording') : 'WebM'}
            </button>
          </div>
        </>
      )}
    </div>
  );
}
