// One streamed /api/chat answer read by the official JavaScript client (the `ollama` package) and
// written out as the headless host writes it: one `chat-token` event line per piece, the lines
// that one read of the body brought written together:
//   node ollama_js_turn.mjs URL TOKENS CHAT_ID
// With TOKENS 0 it only starts (loads the client and makes it) and ends: its start-up, which the
// benchmark takes off. The turn ends with an error when the answer is not TOKENS pieces long.
import { Ollama } from 'ollama';

const [url, expected, chatId] = process.argv.slice(2);
const tokens = Number(expected);
const client = new Ollama({ host: url });
if (tokens === 0) process.exit(0);

const head = '{"event":"chat-token","target":"all","payload":';
let pending = '';
let flushQueued = false;
// The pieces of one read come out of the client's iterator in one turn of the event loop; they
// leave in one write once that turn is over.
const flush = () => {
  process.stdout.write(pending);
  pending = '';
  flushQueued = false;
};
const stream = await client.chat({ model: 'qwen3:4b', messages: [], stream: true });
let pieces = 0;
let evalCount = 0;
for await (const part of stream) {
  const message = part.message ?? {};
  if (message.content || message.thinking) {
    pending += `${head}${JSON.stringify({ chat_id: Number(chatId), content: message.content ?? '', thinking: message.thinking ?? '' })}}\n`;
    pieces += 1;
    if (!flushQueued) {
      flushQueued = true;
      setImmediate(flush);
    }
  }
  if (part.done) evalCount = part.eval_count;
}
if (pending) flush();
if (evalCount !== tokens || pieces !== tokens) {
  console.error(`ollama_js_turn: ${evalCount} tokens and ${pieces} pieces, expected ${tokens}`);
  process.exit(1);
}
