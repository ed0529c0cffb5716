import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { join } from 'node:path';
import { PulseAudio } from '../lib/pulse.js';
import { Session, root, waitFor } from '../lib/session.js';

// 1 s of silence, 0.6 s of a 440 Hz tone at half scale, 1.9 s of silence: a short phrase.
const PHRASE = join(root, 'web/e2e/fixtures/tone-burst.wav');

const record = `
  window.__received = [];
  for (const name of ['voice-state', 'notify']) {
    await norvala.listen(name, (payload) => window.__received.push({ event: name, payload }));
  }
  return true;`;

describe('the voice assistant in WebKitGTK', () => {
  let pulse;
  let session;
  before(async () => {
    pulse = await PulseAudio.start();
    session = await Session.start({ env: { PULSE_SERVER: pulse.server } });
    await session.run('main', record);
  });
  after(async () => {
    await session?.stop();
    await pulse?.stop();
  });

  const received = async () => (await session.in('main')).executeScript('return window.__received');

  test('records what the web view offers: a 16 kHz audio context and the speech voices', async (t) => {
    const found = await session.run(
      'main',
      `const context = new AudioContext({ sampleRate: 16000 });
       const rate = context.sampleRate;
       await context.close();
       const voices = speechSynthesis.getVoices().map((v) => ({ name: v.name, lang: v.lang, localService: v.localService, voiceURI: v.voiceURI, default: v.default }));
       return { rate, voices, getUserMedia: typeof navigator.mediaDevices?.getUserMedia };`,
    );
    t.diagnostic(`web view facilities: ${JSON.stringify(found.ok)}`);
    assert.equal(found.ok.rate, 16000);
    assert.equal(found.ok.getUserMedia, 'function');
  });

  test('a voice command opens the microphone and cuts the played phrase out of its frames', async (t) => {
    // The main window takes the command once its start-up is through, which on a busy machine can
    // be after a first call: the call is made again until the command listens (a command under
    // way ignores another).
    const states = async (from) => (await received()).slice(from).filter((e) => e.event === 'voice-state');
    const listenAndPlay = async () => {
      const from = (await received()).length;
      await waitFor('the command to listen', async () => {
        if ((await states(from)).some((e) => e.payload.state === 'listening')) return true;
        await session.run('main', 'await norvala.emit("voice-activate", null); return true;');
        return false;
      }, 10000, 1000);
      await pulse.play(PHRASE);
      return from;
    };
    let from = await listenAndPlay();
    // A phrase was found in the microphone's frames when recognition begins. A busy machine can
    // lose the phrase's frames, and the command then ends "Не расслышал" as it should: it is asked
    // for again and hears the phrase played again.
    await waitFor('recognition to begin', async () => {
      const seen = await states(from);
      if (seen.some((e) => e.payload.text === 'Распознаю…')) return true;
      if (seen.some((e) => e.payload.text === 'Не расслышал')) from = await listenAndPlay();
      return false;
    });
    // Without a speech recognizer the command ends with a notice of why.
    const notice = await waitFor('the notice', async () =>
      (await received()).slice(from).find((e) => e.event === 'notify'),
    );
    assert.match(notice.payload.text, /^Голос: ./);
    await waitFor('the command to end', async () => (await received()).at(-1)?.payload.state === 'off');
    t.diagnostic(`events: ${JSON.stringify(await received())}`);
  });
});
