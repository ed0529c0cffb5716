// Benchmark of the desktop program (not a test): what listening to a silent microphone costs,
// as the wake-phrase loop does all the time it is on. The processor time of each process of the
// program is taken over one minute without the microphone, then over one minute with it open the
// way the loop holds it (16 kHz, 2048-sample frames, one pass over each frame for its level).
// PulseAudio is a daemon of the benchmark's own whose microphone hears nothing.
import { PulseAudio } from '../../tests/e2e/lib/pulse.js';
import { Session, newHome, prepareSettings, sleep } from '../../tests/e2e/lib/session.js';
import { coreShare, cpuTicks } from './process_tree.mjs';

const MINUTE_MS = 60000;
/** Percent of one core per process over one minute. */
async function minuteOfCpu(root) {
  const before = cpuTicks(root);
  await sleep(MINUTE_MS);
  return coreShare(before, cpuTicks(root), MINUTE_MS / 1000);
}

const openMicrophone = `
  const stream = await navigator.mediaDevices.getUserMedia({
    audio: { channelCount: 1, echoCancellation: true, noiseSuppression: true, autoGainControl: true },
  });
  const context = new AudioContext({ sampleRate: 16000 });
  const source = context.createMediaStreamSource(stream);
  const node = context.createScriptProcessor(2048, 1, 1);
  let floor = 0.01;
  window.__frames = 0;
  node.onaudioprocess = (event) => {
    const frame = Float32Array.from(event.inputBuffer.getChannelData(0));
    let sum = 0;
    for (const sample of frame) sum += sample * sample;
    const level = Math.sqrt(sum / frame.length);
    if (level <= Math.max(0.015, 2.5 * floor)) floor = 0.95 * floor + 0.05 * level;
    window.__frames += 1;
  };
  source.connect(node);
  node.connect(context.destination);
  window.__microphone = { stream, context, node };
  return context.sampleRate;`;

const closeMicrophone = `
  const { stream, context, node } = window.__microphone;
  for (const track of stream.getTracks()) track.stop();
  node.disconnect();
  await context.close();
  return window.__frames;`;

// A set-up program without animations or the island: the drawing of an idle window would
// otherwise drown the figures being compared.
const home = newHome();
prepareSettings(home, { setup_done: true, island: false, animations: false });
const pulse = await PulseAudio.start();
const session = await Session.start({ home, env: { PULSE_SERVER: pulse.server } });
try {
  // The pages' start-up work is over well before this.
  await sleep(15000);
  const before = await minuteOfCpu(session.pid);
  const rate = await session.run('main', openMicrophone);
  if (rate.err) throw new Error(rate.err);
  await sleep(2000);
  const listening = await minuteOfCpu(session.pid);
  const frames = await session.run('main', closeMicrophone);
  await sleep(2000);
  const afterwards = await minuteOfCpu(session.pid);

  const column = (text, width = 10) => String(text).padStart(width);
  console.log(`Processor time per minute, percent of one core (context at ${rate.ok} Hz, ${frames.ok} frames):`);
  console.log(`  ${'process'.padEnd(28)}${column('before')}${column('listening')}${column('after')}${column('more')}`);
  for (const [name, percent] of listening) {
    const base = ((before.get(name) ?? 0) + (afterwards.get(name) ?? 0)) / 2;
    const cells = [before.get(name) ?? 0, percent, afterwards.get(name) ?? 0, percent - base];
    console.log(`  ${name.padEnd(28)}${cells.map((value) => column(value.toFixed(2))).join('')}`);
  }
  console.log('  (more: listening minus the mean of before and after)');
} finally {
  await session.stop();
  await pulse.stop();
}
