// One streamed chat completion read by the official JavaScript client of the OpenAI API (the
// `openai` package), the deltas concatenated as cloud_complete gathers them:
//   node openai_js_stream.mjs BASE_URL DELTAS
// prints {"deltas":N,"wall_ms":X,"cpu_ms":Y}: the wall time and the process's CPU time (user and
// system) of the read.
import OpenAI from 'openai';

const [baseURL, expected] = process.argv.slice(2);
const client = new OpenAI({ baseURL, apiKey: 'sk-bench', maxRetries: 0 });

const started = performance.now();
const before = process.cpuUsage();
const stream = await client.chat.completions.create({
  model: 'gpt',
  messages: [{ role: 'user', content: 'Привет' }],
  stream: true,
  stream_options: { include_usage: true },
});
let content = '';
let pieces = 0;
let completionTokens = 0;
for await (const chunk of stream) {
  const piece = chunk.choices?.[0]?.delta?.content;
  if (piece) {
    content += piece;
    pieces += 1;
  }
  if (chunk.usage) completionTokens = chunk.usage.completion_tokens;
}
const spent = process.cpuUsage(before);
const wall = performance.now() - started;

const deltas = Number(expected);
if (pieces !== deltas || completionTokens !== deltas || content.length === 0) {
  console.error(`openai_js_stream: ${pieces} pieces and ${completionTokens} tokens, expected ${deltas}`);
  process.exit(1);
}
const cpuMs = (spent.user + spent.system) / 1000;
console.log(JSON.stringify({ deltas, wall_ms: Number(wall.toFixed(1)), cpu_ms: Number(cpuMs.toFixed(1)) }));
