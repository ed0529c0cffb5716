// The orchestrator's 3D and animation steps in Chromium, whose WebGL here comes from SwiftShader:
// the files they save and the entries they post after the answer.
import { describe, expect, it } from 'vitest';
import type { FakeReplies } from './fake-bridge';
import { usePageSession, type OpenedPage } from './harness';
import { BRANDED_MODELS, BRANDED_SETTINGS, frameReplies, MESSAGES } from './replies';

const open = usePageSession(['--use-angle=swiftshader', '--enable-unsafe-swiftshader']);

async function coreChat(replies: FakeReplies): Promise<OpenedPage> {
  const o = await open(
    'index.html',
    frameReplies({
      get_settings: { ok: { setup_done: true, system: 'core', ...BRANDED_SETTINGS } },
      ollama_list: { ok: BRANDED_MODELS },
      ollama_capabilities: { ok: ['completion', 'tools'] },
      ollama_ps: { ok: { models: [] } },
      get_messages: { ok: MESSAGES },
      chat_send: { ok: null },
      chat_add_message: { ok: 130 },
      cmd_save_b64: { ok: null },
      ...replies,
    }),
  );
  await o.page.locator('.chat-item', { hasText: 'План релиза' }).click();
  await o.page.locator('.msg').first().waitFor();
  return o;
}

const argsOf = async (o: OpenedPage, name: string) =>
  (await o.calls()).filter((c) => c.name === name).map((c) => c.args);

async function send(o: OpenedPage, text: string) {
  const box = o.page.locator('.composer textarea');
  await box.fill(text);
  await o.page.locator('.send-btn').click();
  await expect.poll(() => box.inputValue()).toBe('');
}

const bytes = (b64: string) => Buffer.from(b64, 'base64');

describe('3D and animation steps', () => {
  it('saves the object as GLB under a safe name and posts its picture', async () => {
    const house = {
      name: 'Дом / ../крыша',
      objects: [
        { type: 'box', size: [2, 1.5, 2], position: [0, 0.75, 0], color: '#c8a27a' },
        { type: 'cone', size: [3, 1], position: [0, 2, 0], color: '#a33b2b' },
      ],
    };
    const o = await coreChat({ ai_json: { ok: house }, output_dir: { ok: '/home/u/Norvala/3D' } });
    await send(o, 'сделай 3d модель дома');
    await expect.poll(() => argsOf(o, 'chat_add_message')).toHaveLength(1);
    expect(await argsOf(o, 'output_dir')).toEqual([{ kind: '3D' }]);
    const [saved] = (await argsOf(o, 'cmd_save_b64')) as { path: string; b64: string }[];
    expect(saved.path).toMatch(/^\/home\/u\/Norvala\/3D\/Дом_крыша_\d+\.glb$/);
    expect(bytes(saved.b64).subarray(0, 4).toString('latin1')).toBe('glTF');
    const [entry] = (await argsOf(o, 'chat_add_message')) as { content: string; images: string[]; meta: unknown }[];
    expect(entry.content).toBe(`Norvala Mesh · 2 примитивов · ${saved.path}`);
    expect(entry.meta).toEqual({ model: 'Norvala Mesh', files: [saved.path] });
    expect(bytes(entry.images[0]).subarray(1, 4).toString('latin1')).toBe('PNG');
    const [sent] = (await argsOf(o, 'chat_send')) as { content: string }[];
    expect(sent.content).toContain(`[Norvala Mesh] 3D-модель «Дом / ../крыша» создана (2 примитивов), файл GLB: ${saved.path}`);
    await o.fire('chat-done', { chat_id: 11, meta: {}, error: null });
  });

  it('records the animation as WebM and posts a still of it', async () => {
    const ball = {
      duration: 0.5,
      fps: 20,
      shapes: [{ type: 'circle', x: 100, y: 256, r: 40, color: '#3478ff', keyframes: [{ t: 0, x: 100 }, { t: 1, x: 400 }] }],
    };
    const o = await coreChat({ ai_json: { ok: ball }, output_dir: { ok: '/home/u/Norvala/Animations' } });
    // The recording runs on the page's own clock.
    await o.page.clock.resume();
    await send(o, 'создай анимацию прыгающего мяча');
    await expect.poll(() => argsOf(o, 'chat_add_message')).toHaveLength(1);
    const [saved] = (await argsOf(o, 'cmd_save_b64')) as { path: string; b64: string }[];
    expect(saved.path).toMatch(/^\/home\/u\/Norvala\/Animations\/animation_\d+\.webm$/);
    expect(bytes(saved.b64).subarray(0, 4).toString('hex')).toBe('1a45dfa3');
    const [entry] = (await argsOf(o, 'chat_add_message')) as { content: string; images: string[] }[];
    expect(entry.content).toBe(`Norvala Motion · 0.5 с · ${saved.path}`);
    expect(bytes(entry.images[0]).subarray(1, 4).toString('latin1')).toBe('PNG');
    await o.fire('chat-done', { chat_id: 11, meta: {}, error: null });
  });
});
