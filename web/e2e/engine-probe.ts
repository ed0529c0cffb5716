// The in-page engines on their own, for checks of a browser engine's facilities (WebGL, canvas
// recording, audio) and for benchmarks: built as one script that puts them on `window.__engines`.
import * as mesh from '../src/engines/mesh';
import * as motion from '../src/engines/motion';
import * as pixel from '../src/engines/pixel';
import * as sound from '../src/engines/sound';

const engines = { ...mesh, ...motion, ...pixel, ...sound };

declare global {
  interface Window {
    __engines: typeof engines;
  }
}

window.__engines = engines;
