// A fake local model server on a loopback port: the few routes the program uses, its models and
// loaded models as the test sets them, scripted chat answers (streamed as NDJSON unless the
// request asks for one object), and every request body kept for the test to read.
import { createServer } from 'node:http';

export class FakeModelServer {
  // `answer`: the text of every chat answer, or a function of the request's body that gives it.
  // The function may also give a message {content, tool_calls}, or a promise of either: the
  // answer waits for it, so a test can hold the model "thinking".
  // `capabilities`: by model name, what /api/show lists for it; ["completion"] for the others.
  constructor({ models = [], loaded = [], answer = 'Hello!', capabilities = {} } = {}) {
    this.models = models;
    this.loaded = loaded;
    this.answer = answer;
    this.capabilities = capabilities;
    this.received = [];
    this.server = createServer((request, response) => this.handle(request, response));
  }

  async start() {
    await new Promise((done) => this.server.listen(0, '127.0.0.1', done));
    return `http://127.0.0.1:${this.server.address().port}`;
  }

  stop() {
    return new Promise((done) => this.server.close(done));
  }

  bodies(path) {
    return this.received.filter((entry) => entry.path === path).map((entry) => entry.body);
  }

  async handle(request, response) {
    let text = '';
    for await (const chunk of request) text += chunk;
    const path = new URL(request.url, 'http://localhost').pathname;
    let body = null;
    try {
      body = text ? JSON.parse(text) : null;
    } catch {
      body = null;
    }
    this.received.push({ method: request.method, path, body });
    const json = (value) => {
      response.writeHead(200, { 'Content-Type': 'application/json' });
      response.end(JSON.stringify(value));
    };
    const model = (name) => ({
      name,
      model: name,
      size: 5_200_000_000,
      modified_at: '2026-01-01T00:00:00Z',
      details: { family: 'qwen3', parameter_size: '8.2B', quantization_level: 'Q4_K_M' },
    });
    switch (path) {
      case '/api/version':
        return json({ version: '0.9.0' });
      case '/api/tags':
        return json({ models: this.models.map(model) });
      case '/api/ps':
        return json({ models: this.loaded.map((name) => ({ ...model(name), size_vram: 0 })) });
      case '/api/show':
        return json({ capabilities: this.capabilities[body?.model ?? body?.name] ?? ['completion'], details: {}, model_info: {} });
      case '/api/generate':
        // A request with keep_alive 0 and no prompt unloads the model.
        if (body?.keep_alive === 0) this.loaded = this.loaded.filter((name) => name !== body.model);
        return json({ model: body?.model, done: true, done_reason: 'unload', response: '' });
      case '/api/chat': {
        const given = await (typeof this.answer === 'function' ? this.answer(body) : this.answer);
        const message = typeof given === 'string' ? { role: 'assistant', content: given } : { role: 'assistant', content: '', ...given };
        // Asked without streaming, the answer comes as one object, as the real server sends it.
        if (body?.stream === false) {
          return json({ model: body.model, message, done: true, eval_count: 3, eval_duration: 1e8, prompt_eval_count: 10 });
        }
        response.writeHead(200, { 'Content-Type': 'application/x-ndjson' });
        const line = (value) => response.write(JSON.stringify(value) + '\n');
        line({ model: body?.model, message, done: false });
        line({ model: body?.model, message: { role: 'assistant', content: '' }, done: true, eval_count: 3, eval_duration: 1e8, prompt_eval_count: 10 });
        return response.end();
      }
      default:
        response.writeHead(404, { 'Content-Type': 'application/json' });
        return response.end(JSON.stringify({ error: 'not found' }));
    }
  }
}
