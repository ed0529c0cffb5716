// One streamed message read by the official JavaScript client of the Anthropic API (the
// `@anthropic-ai/sdk` package), the text deltas concatenated as cloud_complete gathers them:
//   node anthropic_js_stream.mjs BASE_URL DELTAS
// BASE_URL is the address the client puts "/v1/messages" after. Prints
// {"deltas":N,"wall_ms":X,"cpu_ms":Y}: the wall time and the process's CPU time (user and system)
// of the read.
import Anthropic from '@anthropic-ai/sdk';

const [baseURL, expected] = process.argv.slice(2);
const client = new Anthropic({ baseURL, apiKey: 'sk-bench', maxRetries: 0 });

const started = performance.now();
const before = process.cpuUsage();
const stream = await client.messages.create({
  model: 'claude-bench',
  max_tokens: 64000,
  messages: [{ role: 'user', content: 'Привет' }],
  stream: true,
});
let content = '';
let pieces = 0;
let outputTokens = 0;
for await (const event of stream) {
  if (event.type === 'content_block_delta' && event.delta.type === 'text_delta') {
    content += event.delta.text;
    pieces += 1;
  } else if (event.type === 'message_delta' && event.usage) {
    outputTokens = event.usage.output_tokens;
  }
}
const spent = process.cpuUsage(before);
const wall = performance.now() - started;

const deltas = Number(expected);
if (pieces !== deltas || outputTokens !== deltas || content.length === 0) {
  console.error(`anthropic_js_stream: ${pieces} pieces and ${outputTokens} tokens, expected ${deltas}`);
  process.exit(1);
}
const cpuMs = (spent.user + spent.system) / 1000;
console.log(JSON.stringify({ deltas, wall_ms: Number(wall.toFixed(1)), cpu_ms: Number(cpuMs.toFixed(1)) }));
