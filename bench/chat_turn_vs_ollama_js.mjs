// CPU of a whole 100,000-token chat turn through the headless host (`chat_send` in a new chat:
// the user's row stored, the request built, the answer streamed from the fake model server, one
// `chat-token` event line per token written to standard output, the answer stored) beside the
// official JavaScript client (bench/ollama_js_turn.mjs) reading the same answer and writing the
// same event lines. Each side is a process of its own, pinned to the same core, measured whole
// by the kernel (user and system, all threads) and net of its start-up: the host's run with the
// same input but no `chat_send`, node's run that loads the client and ends. The sides alternate
// round by round; the fake server runs on another core.
//   node chat_turn_vs_ollama_js.mjs [BUILD_DIR] [ROUNDS]
// BUILD_DIR defaults to build/release; it needs norvala-headless, fake-model-server and
// bench_child_cpu. Run `npm ci` in bench/ first. NORVALA_BENCH_CPU (default 6) is the measured
// core, NORVALA_BENCH_SERVER_CPU (default 5) the server's.
import { spawn, spawnSync } from 'node:child_process';
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import { fileURLToPath } from 'node:url';

const here = dirname(fileURLToPath(import.meta.url));
const build = resolve(process.argv[2] ?? join(here, '..', 'build', 'release'));
const rounds = Number(process.argv[3] ?? 7);
const cpu = process.env.NORVALA_BENCH_CPU ?? '6';
const serverCpu = process.env.NORVALA_BENCH_SERVER_CPU ?? '5';
const tokens = 100_000;
const target = 0.2;
const words = [' the', ' model', ' пишет', ' ответ', ',', ' token', ' by', ' token', '.'];
const headless = join(build, 'src', 'norvala-headless');
const childCpu = join(build, 'bench', 'bench_child_cpu');

function script(linesPerChunk) {
  const content = Array.from({ length: tokens }, (_, i) => words[i % words.length]);
  return {
    models: [{ name: 'qwen3:4b' }],
    chat: [{ content, eval_count: tokens, eval_duration: tokens * 5_000_000, prompt_eval_count: 42,
             lines_per_chunk: linesPerChunk, pause_ms: 0 }],
  };
}

function startServer(file) {
  return new Promise((resolvePort, reject) => {
    const server = spawn('taskset', ['-c', serverCpu, join(build, 'tests', 'fake-model-server'), '--port', '0', '--script', file],
                         { stdio: ['ignore', 'pipe', 'inherit'] });
    server.stdout.once('data', (data) => resolvePort({ server, url: `http://127.0.0.1:${String(data).trim()}` }));
    server.once('error', reject);
  });
}

const work = mkdtempSync(join(tmpdir(), 'norvala-turn-bench-'));
const home = join(work, 'home');
const env = {
  ...process.env,
  HOME: home,
  XDG_RUNTIME_DIR: join(home, 'run'),
  XDG_DATA_HOME: join(home, 'data'),
  XDG_CONFIG_HOME: join(home, 'config'),
  XDG_CACHE_HOME: join(home, 'cache'),
};
mkdirSync(env.XDG_RUNTIME_DIR, { recursive: true, mode: 0o700 });

function hostInput(url, withTurn) {
  const lines = [
    { id: 1, cmd: 'save_settings', args: { value: { ollama_url: url, default_model: 'qwen3:4b', setup_done: true } } },
    { id: 2, cmd: 'create_chat', args: { title: 'Bench' } },
  ];
  if (withTurn) lines.push({ id: 3, cmd: 'chat_send', args: { chatId: '$chat', content: 'Привет', images: [], opts: {} } });
  return lines;
}

/** Runs one side; answers its CPU in milliseconds and its output. */
function run(input, output, command, args) {
  const result = spawnSync(childCpu, [cpu, input, output, command, ...args], { env, encoding: 'utf8', timeout: 600000 });
  if (result.error) throw result.error;
  const measured = JSON.parse(result.stdout.trim());
  if (result.status !== 0 || measured.status !== 0) throw new Error(`${command} failed: ${result.stderr}${readFileSync(output, 'utf8').slice(-2000)}`);
  return measured.cpu_us / 1000;
}

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};
const tokenLines = (text) => text.split('\n').filter((line) => line.startsWith('{"event":"chat-token"')).join('\n');

try {
  // About 110 bytes a line: 595 lines make 64 KiB.
  for (const [name, linesPerChunk] of [['packed chunks of 64 KiB', 595], ['one line per chunk', 1]]) {
    const file = join(work, `${linesPerChunk}.json`);
    writeFileSync(file, JSON.stringify(script(linesPerChunk)));
    const { server, url } = await startServer(file);
    const ours = [];
    const theirs = [];
    try {
      let chat = 0;
      // Each turn goes to a chat of its own, made by the same input: the host's start-up run makes
      // one too, so the two inputs differ only by the turn.
      const hostSide = (withTurn) => {
        chat += 1;
        const input = join(work, 'host-input');
        const lines = hostInput(url, withTurn).map((line) => JSON.stringify(line).replace('"$chat"', String(chat)));
        writeFileSync(input, `${lines.join('\n')}\n`);
        return run(input, join(work, withTurn ? 'host-turn' : 'host-start'), headless, []);
      };
      const jsSide = (turnTokens) =>
        run('/dev/null', join(work, turnTokens ? 'js-turn' : 'js-start'), process.execPath,
            [join(here, 'ollama_js_turn.mjs'), url, String(turnTokens), String(chat)]);
      // Unmeasured: warms the page cache and the database, and checks that both write the same lines.
      hostSide(true);
      jsSide(tokens);
      const hostLines = tokenLines(readFileSync(join(work, 'host-turn'), 'utf8'));
      if (hostLines.split('\n').length !== tokens || hostLines !== tokenLines(readFileSync(join(work, 'js-turn'), 'utf8'))) {
        throw new Error('the host and the JavaScript client wrote different chat-token lines');
      }
      for (let round = 0; round < rounds; round += 1) {
        const measureHost = () => ours.push(hostSide(true) - hostSide(false));
        const measureJs = () => theirs.push(jsSide(tokens) - jsSide(0));
        if (round % 2 === 0) {
          measureHost();
          measureJs();
        } else {
          measureJs();
          measureHost();
        }
        console.log(`${name}, round ${round + 1}: host ${ours.at(-1).toFixed(1)} ms, ollama-js ${theirs.at(-1).toFixed(1)} ms, ` +
                    `ratio ${(ours.at(-1) / theirs.at(-1)).toFixed(3)}`);
      }
    } finally {
      server.kill('SIGTERM');
    }
    const pairRatios = ours.map((ms, i) => ms / theirs[i]);
    console.log(`${name}: whole-turn CPU net of start-up, median host ${median(ours).toFixed(1)} ms, ` +
                `ollama-js ${median(theirs).toFixed(1)} ms; ratio of the medians ${(median(ours) / median(theirs)).toFixed(3)}×, ` +
                `median pair ratio ${median(pairRatios).toFixed(3)}× (min ${Math.min(...pairRatios).toFixed(3)}, ` +
                `max ${Math.max(...pairRatios).toFixed(3)}; target: within ${target}×)`);
  }
} finally {
  rmSync(work, { recursive: true, force: true });
}
