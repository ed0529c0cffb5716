// An image or video file: questions about it, sampled frames of a video, and the text it shows.
import { useRef, useState } from 'react';
import { dialog, fileUrl } from '../../bridge';
import { readImageFile } from '../../api/ollama';
import { visionOcrFile } from '../../api/vision';
import { setApp, showToast, toastError } from '../../stores/app';
import { grabFrame, seekTo } from './grabFrame';
import { useVisionAnswer } from './useVisionAnswer';
import { AnswerCard } from './VisionParts';
import { visionText } from './texts';
import { MediaExtensions, frameTimes, mediaKind, videoPromptLine, type MediaKind } from './visionLogic';
import { Select } from '../../ui/Select';
import { CopyButton } from '../../ui/CopyButton';

const FRAME_COUNTS = [3, 6, 8, 12];

export function MediaTab() {
  const answer = useVisionAnswer();
  const [file, setFile] = useState<{ path: string; kind: MediaKind } | null>(null);
  const [prompt, setPrompt] = useState(() => visionText('mediaPrompt'));
  const [frames, setFrames] = useState(6);
  const [ocr, setOcr] = useState('');
  const [sampling, setSampling] = useState(false);
  const video = useRef<HTMLVideoElement>(null);

  const open = async () => {
    const picked = await dialog()
      .open({ filters: [{ name: visionText('dialogFilter'), extensions: MediaExtensions }], multiple: false })
      .catch((reason: unknown) => (toastError(reason), null));
    const paths = picked === null ? [] : Array.isArray(picked) ? picked : [picked];
    if (paths.length !== 1) return;
    setFile({ path: paths[0], kind: mediaKind(paths[0]) });
    setOcr('');
  };

  const analyseImage = async () => {
    if (!file) return;
    let image: string;
    try {
      image = await readImageFile(file.path);
    } catch (reason) {
      toastError(reason);
      return;
    }
    if (image !== '') await answer.ask(prompt, [image]);
  };

  const recognise = () => {
    if (!file) return;
    visionOcrFile(file.path).then(setOcr, toastError);
  };

  const analyseVideo = async () => {
    const element = video.current;
    const duration = element?.duration ?? 0;
    if (!element || !Number.isFinite(duration) || duration <= 0) {
      showToast(visionText('videoNotLoaded'), true);
      return;
    }
    setSampling(true);
    const images: string[] = [];
    try {
      for (const seconds of frameTimes(duration, frames)) {
        await seekTo(element, seconds);
        images.push(grabFrame(element, 896));
      }
    } finally {
      setSampling(false);
    }
    const line = videoPromptLine(frames, duration, visionText('framesPhrase'), visionText('secondsUnit'));
    await answer.ask(prompt + '\n' + line, images);
  };

  const busy = answer.busy || sampling;

  return (
    <div className="media-tab">
      <button className="btn primary open-media" onClick={open}>
        {visionText('openFile')}
      </button>
      {file && (
        <div className="grid" style={{ gridTemplateColumns: 'repeat(auto-fit, minmax(300px, 1fr))', marginTop: 12 }}>
          {file.kind === 'video' ? (
            <video
              key={file.path}
              ref={video}
              className="media-video"
              controls
              crossOrigin="anonymous"
              src={fileUrl(file.path)}
              style={{ width: '100%', borderRadius: 'var(--radius)' }}
            />
          ) : (
            <img
              key={file.path}
              className="media-image"
              src={fileUrl(file.path)}
              style={{ width: '100%', borderRadius: 'var(--radius)' }}
            />
          )}
          <div className="col">
            <textarea className="media-prompt" rows={2} value={prompt} onChange={(event) => setPrompt(event.target.value)} />
            <div className="row">
              {file.kind === 'video' ? (
                <>
                  <Select className="frame-count" value={frames} onChange={(picked) => setFrames(Number(picked))}>
                    {FRAME_COUNTS.map((count) => (
                      <option key={count} value={count}>
                        {count + ' ' + visionText('frameCount')}
                      </option>
                    ))}
                  </Select>
                  <button className="btn primary analyse-video" disabled={busy} onClick={() => void analyseVideo()}>
                    {visionText('analyseVideo')}
                  </button>
                </>
              ) : (
                <>
                  <button className="btn primary analyse-image" disabled={busy} onClick={() => void analyseImage()}>
                    {visionText('analyseImage')}
                  </button>
                  <button className="btn recognise-text" onClick={recognise}>
                    {visionText('extractText')}
                  </button>
                </>
              )}
            </div>
            {ocr !== '' && (
              <>
                <pre className="out ocr-text">{ocr}</pre>
                <div className="row">
                  <CopyButton className="btn small copy-ocr" text={() => ocr} />
                  <button className="btn small ocr-to-chat" onClick={() => setApp({ composerInsert: ocr, view: 'chat' })}>
                    {'→ ' + visionText('toChat')}
                  </button>
                </div>
              </>
            )}
            <AnswerCard answer={answer} />
          </div>
        </div>
      )}
    </div>
  );
}
