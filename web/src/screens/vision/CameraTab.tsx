// The webcam: a live picture and questions about its current frame.
import { useEffect, useRef, useState } from 'react';
import { errorText } from '../../api/shared';
import { showToast } from '../../stores/app';
import { useSettings } from '../../stores/settings';
import { grabFrame } from './grabFrame';
import { useVisionAnswer } from './useVisionAnswer';
import { AnswerCard, PermissionCard } from './VisionParts';
import { visionText } from './texts';

function stopStream(stream: MediaStream | null): void {
  for (const track of stream?.getTracks() ?? []) track.stop();
}

export function CameraTab() {
  const settings = useSettings();
  const answer = useVisionAnswer();
  const [stream, setStream] = useState<MediaStream | null>(null);
  const [prompt, setPrompt] = useState(() => visionText('cameraPrompt'));
  const video = useRef<HTMLVideoElement>(null);
  const live = useRef<MediaStream | null>(null);

  // Leaving the tab or the view turns the camera off.
  useEffect(
    () => () => {
      stopStream(live.current);
      live.current = null;
    },
    [],
  );

  useEffect(() => {
    const element = video.current;
    if (!element || !stream) return;
    element.srcObject = stream;
    element.play().catch(() => {});
  }, [stream]);

  const turnOn = async () => {
    try {
      const next = await navigator.mediaDevices.getUserMedia({ video: { width: 1280, height: 720 } });
      stopStream(live.current);
      live.current = next;
      setStream(next);
    } catch (reason) {
      showToast(visionText('cameraError') + errorText(reason), true);
    }
  };

  const turnOff = () => {
    stopStream(live.current);
    live.current = null;
    setStream(null);
  };

  const ask = () => {
    if (!video.current) return;
    void answer.ask(prompt, [grabFrame(video.current, 1280)]);
  };

  return (
    <div className="camera-tab">
      <PermissionCard settingKey="allow_camera" text={visionText('cameraPermission')} />
      <div className="row" style={{ marginBottom: 10 }}>
        {stream ? (
          <button className="btn camera-off" onClick={turnOff}>
            {'■ ' + visionText('cameraOff')}
          </button>
        ) : (
          <button className="btn primary camera-on" disabled={!settings.allow_camera} onClick={turnOn}>
            {visionText('cameraOn')}
          </button>
        )}
      </div>
      {stream && (
        <>
          <video
            ref={video}
            className="camera-picture"
            muted
            playsInline
            style={{ width: '100%', maxWidth: 640, borderRadius: 'var(--radius)', transform: 'scaleX(-1)' }}
          />
          <div className="row" style={{ marginTop: 10 }}>
            <input className="grow camera-prompt" value={prompt} onChange={(event) => setPrompt(event.target.value)} />
            <button className="btn primary camera-ask" disabled={answer.busy} onClick={ask}>
              {visionText('ask')}
            </button>
          </div>
        </>
      )}
      <div style={{ marginTop: 10 }}>
        <AnswerCard answer={answer} />
      </div>
    </div>
  );
}
