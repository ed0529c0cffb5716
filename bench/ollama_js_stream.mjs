// One streamed /api/chat answer read by the official JavaScript client (the `ollama` package):
//   node ollama_js_stream.mjs URL TOKENS
// prints {"tokens":N,"cpu_ns_per_token":X}: the process's CPU time (user and system) spent in
// the read, per token. The answer is gathered as the program's reader gathers it.
import { Ollama } from 'ollama';

const [url, expected] = process.argv.slice(2);
const client = new Ollama({ host: url });

const before = process.cpuUsage();
const stream = await client.chat({ model: 'qwen3:4b', messages: [], stream: true });
let content = '';
let thinking = '';
let pieces = 0;
let evalCount = 0;
for await (const part of stream) {
  const message = part.message ?? {};
  if (message.content || message.thinking) {
    content += message.content ?? '';
    thinking += message.thinking ?? '';
    pieces += 1;
  }
  if (part.done) evalCount = part.eval_count;
}
const spent = process.cpuUsage(before);

const tokens = Number(expected);
if (evalCount !== tokens || pieces !== tokens || content.length === 0) {
  console.error(`ollama_js_stream: ${evalCount} tokens and ${pieces} pieces, expected ${tokens}`);
  process.exit(1);
}
const nanoseconds = (spent.user + spent.system) * 1000;
console.log(JSON.stringify({ tokens, cpu_ns_per_token: Number((nanoseconds / tokens).toFixed(1)) }));
