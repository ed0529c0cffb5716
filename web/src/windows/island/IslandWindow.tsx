// The floating bar: orb, status line and controls; expanded, the notices, the last quick answer
// or translation, and the quick-question input.
import { ChevronUp, Mic, MicOff, OctagonX, Play, SkipBack, SkipForward, Sparkles, X } from 'lucide-react';
import { useState } from 'react';
import { broadcast } from '../../api/events';
import { operatorStop } from '../../api/operator';
import { media } from '../../api/pc';
import { currentWindow, ignore, windowsByLabel } from '../../bridge';
import { DRAG_REGION_ATTRIBUTE } from '../../bridge/dragRegion';
import { updateSettings, useSettings } from '../../stores/settings';
import { MessageRenderer } from '../../ui/markdown';
import { quickAsk, setMode, useIsland, useIslandTicker } from './islandState';
import { statusLine } from './islandLogic';
import { islandText } from './texts';
import { CopyButton } from '../../ui/CopyButton';

const drag = { [DRAG_REGION_ATTRIBUTE]: '' };

function showMain(): void {
  const windows = windowsByLabel();
  windows
    .show('main')
    .then(() => windows.unminimize('main'))
    .then(() => windows.setFocus('main'))
    .catch(ignore);
}

function StatusLine() {
  const line = useIslandTicker((state) =>
    statusLine(state, {
      listening: islandText('listening'),
      thinking: islandText('thinking'),
      speaking: islandText('speaking'),
      wake: islandText('wake'),
    }),
  );
  return (
    <div className="status" {...drag}>
      {line}
    </div>
  );
}

function MicButton() {
  const settings = useSettings();
  const listening = useIsland((state) => state.voice.state === 'listening');
  const muted = Boolean(settings.mic_muted);
  const click = () => {
    if (muted) updateSettings({ mic_muted: false }).catch(ignore);
    else void broadcast('voice-activate', null);
  };
  const toggle = (event: React.MouseEvent) => {
    event.preventDefault();
    updateSettings({ mic_muted: !muted }).catch(ignore);
  };
  return (
    <button
      className={'icon-btn mic' + (listening ? ' rec' : '')}
      title={muted ? islandText('micMuted') : islandText('voiceCommand')}
      onClick={click}
      onContextMenu={toggle}
    >
      {muted ? <MicOff size={15} /> : <Mic size={15} />}
    </button>
  );
}

function Panel() {
  const mode = useIsland((state) => state.mode);
  const notices = useIsland((state) => state.notices);
  const question = useIsland((state) => state.question);
  const answer = useIsland((state) => state.answer);
  const [input, setInput] = useState('');

  const keyDown = (event: React.KeyboardEvent<HTMLInputElement>) => {
    if (event.key === 'Enter') {
      const text = input;
      if (text.trim() === '') return;
      setInput('');
      void quickAsk(text);
    } else if (event.key === 'Escape') {
      void setMode('bar').catch(ignore);
    }
  };

  return (
    <div className="panel">
      {notices.map((notice) => (
        <div key={notice.id} className="notif">
          {notice.text}
        </div>
      ))}
      {mode === 'answer' && (
        <>
          <div className="question">{question}</div>
          <div className="answer">{answer === '' ? <span className="cursor" /> : <MessageRenderer text={answer} />}</div>
          <div className="row answer-actions">
            <CopyButton className="btn small copy-answer" text={() => answer} labelled={false} />
            <span className="grow" />
            <button className="btn small ask-more" onClick={() => void setMode('ask').catch(ignore)}>
              {'✦ ' + islandText('askMore')}
            </button>
          </div>
        </>
      )}
      <input
        className="island-input"
        placeholder={islandText('input')}
        value={input}
        onChange={(event) => setInput(event.target.value)}
        onKeyDown={keyDown}
      />
    </div>
  );
}

export function IslandWindow() {
  const mode = useIsland((state) => state.mode);
  const orbClass = useIsland((state) => {
    if (state.voice.state === 'listening') return 'orb listen';
    if (state.generation.active || state.busy || state.voice.state === 'thinking') return 'orb busy';
    return 'orb';
  });
  const showStop = useIsland((state) => state.operatorLine !== '' || state.generation.active);

  return (
    <div className={mode === 'bar' ? 'island' : 'island expanded'}>
      <div className="bar" {...drag}>
        <div className={orbClass} title={islandText('openMain')} onClick={showMain} data-no-drag />
        <StatusLine />
        {showStop && (
          <button className="icon-btn emergency-stop" title={islandText('stop')} onClick={() => operatorStop().catch(ignore)}>
            <OctagonX size={15} color="#f87171" />
          </button>
        )}
        <button
          className="icon-btn ask-toggle"
          title={islandText('ask')}
          onClick={() => void setMode(mode === 'bar' ? 'ask' : 'bar').catch(ignore)}
        >
          {mode === 'bar' ? <Sparkles size={15} /> : <ChevronUp size={15} />}
        </button>
        <MicButton />
        <button className="icon-btn media-previous" title={islandText('previous')} onClick={() => media('previous').catch(ignore)}>
          <SkipBack size={15} />
        </button>
        <button className="icon-btn media-play" title={islandText('playPause')} onClick={() => media('play_pause').catch(ignore)}>
          <Play size={15} />
        </button>
        <button className="icon-btn media-next" title={islandText('next')} onClick={() => media('next').catch(ignore)}>
          <SkipForward size={15} />
        </button>
        <button className="icon-btn hide-island" title={islandText('hide')} onClick={() => currentWindow().hide().catch(ignore)}>
          <X size={15} />
        </button>
      </div>
      {mode !== 'bar' && <Panel />}
      <div
        className="resize-grip"
        onMouseDown={(event) => {
          if (event.button !== 0) return;
          event.preventDefault();
          currentWindow().startResizeDragging('south-east').catch(ignore);
        }}
      />
    </div>
  );
}
