// The screen: one analysis or a live loop of them, and find-and-highlight on the overlay.
import { useEffect, useRef, useState } from 'react';
import { visionHighlight, visionShot } from '../../api/vision';
import { lookupText } from '../../i18n';
import { showToast, toastError } from '../../stores/app';
import { useSettings } from '../../stores/settings';
import { useVisionAnswer } from './useVisionAnswer';
import { AnswerCard, PermissionCard } from './VisionParts';
import { visionText } from './texts';
import { runLiveLoop } from './visionLogic';
import { Select } from '../../ui/Select';

const INTERVALS = [5, 10, 20, 30, 60];

export function ScreenTab() {
  const settings = useSettings();
  const allowed = Boolean(settings.allow_screen);
  const answer = useVisionAnswer();
  const [prompt, setPrompt] = useState(() => visionText('screenPrompt'));
  const [interval, setIntervalSeconds] = useState(10);
  const [hide, setHide] = useState(true);
  const [capturing, setCapturing] = useState(false);
  const [shot, setShot] = useState('');
  const [live, setLive] = useState(false);
  const [query, setQuery] = useState('');
  // Each live loop has its own number; switching off, or on again, leaves an older loop inactive.
  const liveLoop = useRef(0);
  // A live round reads the prompt and the switch as they are when it starts.
  const current = useRef({ prompt, hide, ask: answer.ask });
  current.current = { prompt, hide, ask: answer.ask };

  useEffect(
    () => () => {
      liveLoop.current++;
    },
    [],
  );

  const stopLive = () => {
    liveLoop.current++;
    setLive(false);
  };

  const analyseOnce = async (): Promise<boolean> => {
    const { prompt: text, hide: hidden, ask } = current.current;
    setCapturing(true);
    let b64: string;
    try {
      b64 = (await visionShot(hidden)).b64;
    } catch (reason) {
      toastError(reason);
      stopLive();
      return false;
    } finally {
      setCapturing(false);
    }
    setShot(b64);
    await ask(text, [b64]);
    return true;
  };

  const toggleLive = () => {
    if (live) {
      stopLive();
      return;
    }
    const loop = ++liveLoop.current;
    setLive(true);
    void runLiveLoop(analyseOnce, interval * 1000, () => liveLoop.current === loop).finally(() => {
      if (liveLoop.current === loop) setLive(false);
    });
  };

  const highlight = () => {
    visionHighlight(query).then((matches) => {
      if (matches.length > 0) showToast(visionText('found') + matches.length);
      else showToast(visionText('notFound'), true);
    }, toastError);
  };

  const busy = capturing || answer.busy;

  return (
    <div className="screen-tab">
      <PermissionCard settingKey="allow_screen" text={visionText('screenPermission')} />
      <div className="card col">
        <textarea className="screen-prompt" rows={2} value={prompt} onChange={(event) => setPrompt(event.target.value)} />
        <div className="row">
          <button className="btn primary analyse-screen" disabled={busy || !allowed} onClick={() => void analyseOnce()}>
            {visionText('analyse')}
          </button>
          <button className={live ? 'btn danger live-toggle' : 'btn live-toggle'} disabled={!allowed} onClick={toggleLive}>
            {live ? '■ ' + visionText('liveOn') : visionText('liveOff')}
          </button>
          <span className="sub">{visionText('every')}</span>
          <Select
            className="live-interval"
            value={interval}
            onChange={(picked) => setIntervalSeconds(Number(picked))}
          >
            {INTERVALS.map((seconds) => (
              <option key={seconds} value={seconds}>
                {seconds + ' ' + visionText('secondsUnit')}
              </option>
            ))}
          </Select>
          <label className="switch hide-switch">
            <input type="checkbox" checked={hide} onChange={(event) => setHide(event.target.checked)} />
            {visionText('hideSwitch')}
          </label>
          {busy && (
            <button className="btn small stop-answer" onClick={answer.stop}>
              {lookupText('stop')}
            </button>
          )}
        </div>
      </div>
      <div className="grid" style={{ gridTemplateColumns: 'repeat(auto-fit, minmax(300px, 1fr))', marginTop: 10 }}>
        {shot !== '' && (
          <img
            className="screen-shot"
            src={'data:image/png;base64,' + shot}
            style={{ width: '100%', border: '1px solid var(--border)', borderRadius: 'var(--radius)' }}
          />
        )}
        <AnswerCard answer={answer} />
      </div>
      <h2>{visionText('findHeading')}</h2>
      <div className="row">
        <input
          className="grow find-query"
          placeholder={visionText('findField')}
          value={query}
          onChange={(event) => setQuery(event.target.value)}
        />
        <button className="btn primary find-button" disabled={query.trim() === '' || !allowed} onClick={highlight}>
          {visionText('findButton')}
        </button>
      </div>
      <div className="sub" style={{ marginTop: 6 }}>
        {visionText('findNote')}
      </div>
    </div>
  );
}
