// The overlay window's page: a transparent layer over the whole screen that draws the last
// `overlay-draw` event (boxes around found text, or translated labels) and hides its own window
// when the event's time to live runs out. It loads nothing of the shared base.
import { createRoot } from 'react-dom/client';
import { useEffect, useState, type CSSProperties } from 'react';
import { subscribe } from '../api/events';
import type { OverlayItem } from '../api/events';
import { currentWindow } from '../bridge';
import {
  NOTHING_DRAWN,
  OverlayController,
  pageBox,
  pixelRatio,
  translationFontSize,
  type Drawing,
} from './overlay/drawing';

const OWN_RULES = '@keyframes pulse{50%{opacity:.55}}body{background:transparent!important}';

const layer: CSSProperties = {
  position: 'fixed',
  inset: 0,
  pointerEvents: 'none',
  fontFamily: "system-ui, 'Noto Sans', 'DejaVu Sans', sans-serif",
};

function Translation({ item, ratio }: { item: OverlayItem; ratio: number }) {
  const box = pageBox(item, ratio);
  const style: CSSProperties = {
    position: 'absolute',
    left: box.left,
    top: box.top,
    minWidth: box.width,
    minHeight: box.height,
    boxSizing: 'border-box',
    fontSize: translationFontSize(item, ratio),
    lineHeight: 1.1,
    background: 'rgba(8,11,18,0.88)',
    color: '#e6f0ff',
    padding: '1px 4px',
    borderRadius: 4,
    border: '1px solid rgba(52,120,255,0.55)',
    whiteSpace: 'nowrap',
  };
  return (
    <div className="overlay-translation" style={style}>
      {item.text}
    </div>
  );
}

function Highlight({ item, ratio }: { item: OverlayItem; ratio: number }) {
  const box = pageBox(item, ratio);
  const frame: CSSProperties = {
    position: 'absolute',
    left: box.left,
    top: box.top,
    width: box.width,
    height: box.height,
    boxSizing: 'border-box',
    border: '3px solid #00BFFF',
    borderRadius: 8,
    boxShadow: '0 0 0 4000px rgba(0,0,0,0.25), 0 0 18px #3478FF',
    animation: 'pulse 1s infinite',
  };
  const tag: CSSProperties = {
    position: 'absolute',
    left: box.left,
    top: box.top - 26,
    background: '#3478FF',
    color: '#fff',
    fontSize: 12,
    padding: '2px 8px',
    borderRadius: 6,
    whiteSpace: 'nowrap',
  };
  return (
    <>
      <div className="overlay-highlight" style={frame} />
      {item.label !== '' && (
        <div className="overlay-label" style={tag}>
          {item.label}
        </div>
      )}
    </>
  );
}

function OverlayRoot() {
  const [drawing, setDrawing] = useState<Drawing>(NOTHING_DRAWN);
  useEffect(() => {
    const controller = new OverlayController(setDrawing, () => {
      currentWindow()
        .hide()
        .catch(() => {});
    });
    const unlisten = subscribe('overlay-draw', (payload) => controller.receive(payload));
    return () => {
      controller.dispose();
      unlisten.then((stop) => stop());
    };
  }, []);
  const ratio = pixelRatio(window.devicePixelRatio);
  return (
    <>
      <style>{OWN_RULES}</style>
      <div className="overlay-layer" data-window="overlay" data-mode={drawing.mode} style={layer}>
        {drawing.items.map((item, index) =>
          drawing.mode === 'translate' ? (
            <Translation key={index} item={item} ratio={ratio} />
          ) : (
            <Highlight key={index} item={item} ratio={ratio} />
          ),
        )}
      </div>
    </>
  );
}

createRoot(document.getElementById('root')!).render(<OverlayRoot />);
