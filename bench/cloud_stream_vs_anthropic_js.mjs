// Time and CPU of cloud_complete beside the official JavaScript client of the Anthropic API, both
// reading the same 100,000 text deltas from the same fake Messages API as fast as it can write
// them, each in a process of its own, alternating over several rounds. Ours runs
// twice: with an empty sink (nothing streamed) and with a chat sink (every piece a `chat-token`).
// Two ways of sending: the events packed into chunks of about 64 KiB, and one event per chunk.
//   node cloud_stream_vs_anthropic_js.mjs [BUILD_DIR] [ROUNDS]
// BUILD_DIR defaults to build/release; it needs fake-anthropic-server and bench_cloud_stream_cpu.
// Run `npm ci` in bench/ first. Prints each round and the medians.
import { spawn, execFileSync } from 'node:child_process';
import { mkdtempSync, writeFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const build = resolve(process.argv[2] ?? join(here, '..', 'build', 'release'));
const rounds = Number(process.argv[3] ?? 5);
const deltas = 100_000;
const words = [' the', ' model', ' пишет', ' ответ', ',', ' token', ' by', ' token', '.'];

function script(eventsPerChunk) {
  const text = Array.from({ length: deltas }, (_, i) => words[i % words.length]);
  return { messages: [{ text, output_tokens: deltas, input_tokens: 42, events_per_chunk: eventsPerChunk }] };
}

function startServer(file) {
  return new Promise((resolvePort, reject) => {
    const server = spawn(join(build, 'tests', 'fake-anthropic-server'), ['--port', '0', '--script', file],
                         { stdio: ['ignore', 'pipe', 'inherit'] });
    // The host name in the path makes the program speak the Messages API; the client adds "/v1".
    server.stdout.once('data', (data) => {
      const root = `http://127.0.0.1:${String(data).trim()}/api.anthropic.com`;
      resolvePort({ server, url: `${root}/v1`, root });
    });
    server.once('error', reject);
  });
}

const measure = (command, args) => JSON.parse(execFileSync(command, args, { encoding: 'utf8' }));
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

const work = mkdtempSync(join(tmpdir(), 'norvala-anthropic-bench-'));
try {
  // About 130 bytes an event: 500 events make 64 KiB.
  for (const [name, eventsPerChunk] of [['packed chunks', 500], ['one event per chunk', 1]]) {
    const file = join(work, `${eventsPerChunk}.json`);
    writeFileSync(file, JSON.stringify(script(eventsPerChunk)));
    const { server, url, root } = await startServer(file);
    const runs = { empty: [], chat: [], anthropic: [] };
    try {
      for (let round = 0; round < rounds; round += 1) {
        const ours = join(build, 'bench', 'bench_cloud_stream_cpu');
        runs.empty.push(measure(ours, [url, String(deltas), 'empty']));
        runs.chat.push(measure(ours, [url, String(deltas), 'chat']));
        runs.anthropic.push(measure(process.execPath, [join(here, 'anthropic_js_stream.mjs'), root, String(deltas)]));
        const show = (run) => `${run.wall_ms} ms wall, ${run.cpu_ms} ms CPU`;
        console.log(`${name}, round ${round + 1}: empty sink ${show(runs.empty.at(-1))}; ` +
                    `chat sink ${show(runs.chat.at(-1))}; anthropic ${show(runs.anthropic.at(-1))}`);
      }
    } finally {
      server.kill('SIGTERM');
    }
    const theirs = {
      wall: median(runs.anthropic.map((r) => r.wall_ms)),
      cpu: median(runs.anthropic.map((r) => r.cpu_ms)),
    };
    for (const sink of ['empty', 'chat']) {
      const wall = median(runs[sink].map((r) => r.wall_ms));
      const cpu = median(runs[sink].map((r) => r.cpu_ms));
      console.log(`${name}, ${sink} sink: median ${wall} ms wall, ${cpu} ms CPU; anthropic ${theirs.wall} ms wall, ` +
                  `${theirs.cpu} ms CPU; ratio wall ${(wall / theirs.wall).toFixed(2)}, CPU ${(cpu / theirs.cpu).toFixed(2)}`);
    }
  }
} finally {
  rmSync(work, { recursive: true, force: true });
}
