// CPU per token of the program's stream reader beside the official JavaScript client, both
// reading the same answer from the same fake model server, each in a process of its own,
// alternating over several rounds. Three ways of sending: 100,000 lines packed into chunks of
// about 64 KiB; 100,000 lines one per chunk as fast as the server can write them (the faster
// reader then wakes more often, for fewer lines each time); 5,000 lines one per chunk a
// millisecond apart, as a generating model server sends them, so both wake once per line:
//   node stream_reader_vs_ollama_js.mjs [BUILD_DIR] [ROUNDS]
// BUILD_DIR defaults to build/release; it needs fake-model-server and bench_stream_reader_cpu.
// Run `npm ci` in bench/ first. Prints each round and the medians.
import { spawn, execFileSync } from 'node:child_process';
import { mkdtempSync, writeFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const build = resolve(process.argv[2] ?? join(here, '..', 'build', 'release'));
const rounds = Number(process.argv[3] ?? 5);
const words = [' the', ' model', ' пишет', ' ответ', ',', ' token', ' by', ' token', '.'];

// The fake server answers every /api/chat with this one scripted answer.
function script(tokens, linesPerChunk, pauseMs) {
  const content = Array.from({ length: tokens }, (_, i) => words[i % words.length]);
  return {
    models: [{ name: 'qwen3:4b' }],
    chat: [{ content, eval_count: tokens, eval_duration: tokens * 5_000_000, prompt_eval_count: 42,
             lines_per_chunk: linesPerChunk, pause_ms: pauseMs }],
  };
}

function startServer(file) {
  return new Promise((resolvePort, reject) => {
    const server = spawn(join(build, 'tests', 'fake-model-server'), ['--port', '0', '--script', file],
                         { stdio: ['ignore', 'pipe', 'inherit'] });
    server.stdout.once('data', (data) => resolvePort({ server, url: `http://127.0.0.1:${String(data).trim()}` }));
    server.once('error', reject);
  });
}

function measure(command, args) {
  return JSON.parse(execFileSync(command, args, { encoding: 'utf8' })).cpu_ns_per_token;
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

const work = mkdtempSync(join(tmpdir(), 'norvala-stream-bench-'));
try {
  // About 110 bytes a line: 595 lines make 64 KiB.
  const modes = [
    ['packed chunks', 100_000, 595, 0],
    ['one line per chunk', 100_000, 1, 0],
    ['one line per chunk, 1 ms apart', 5_000, 1, 1],
  ];
  for (const [name, tokens, linesPerChunk, pauseMs] of modes) {
    const file = join(work, `${linesPerChunk}-${pauseMs}.json`);
    writeFileSync(file, JSON.stringify(script(tokens, linesPerChunk, pauseMs)));
    const { server, url } = await startServer(file);
    const ours = [];
    const theirs = [];
    try {
      for (let round = 0; round < rounds; round += 1) {
        ours.push(measure(join(build, 'bench', 'bench_stream_reader_cpu'), [url, String(tokens)]));
        theirs.push(measure(process.execPath, [join(here, 'ollama_js_stream.mjs'), url, String(tokens)]));
        console.log(`${name}, round ${round + 1}: reader ${ours.at(-1)} ns/token, ollama-js ${theirs.at(-1)} ns/token`);
      }
    } finally {
      server.kill('SIGTERM');
    }
    const a = median(ours);
    const b = median(theirs);
    console.log(`${name}: median reader ${a} ns/token, ollama-js ${b} ns/token, ratio ${(a / b).toFixed(2)}`);
  }
} finally {
  rmSync(work, { recursive: true, force: true });
}
