// The media steps of a run: a picture from the image engine, and a 3D object, an animation or a
// sound built by the page's own engines from a model's description. Each writes its file, leaves
// a note for the answer and a result entry that the chat shows after it. The engines load only
// when a step needs them, so the main window does not carry the 3D library.
import { renderGenerate, renderStatus } from '../api/engines';
import { aiJson, complete } from '../api/ollama';
import { outputDir, saveB64 } from '../api/tools';
import { fieldOf } from '../engines/values';
import type { PipelineStep } from '../stores/pipeline';
import { loadedModels, unloadModels } from './memory';
import { completionId, headOf, updateStep, type RunState } from './state';
import { setMediaStep } from './steps';

const IMAGE_PROMPT_WRITER =
  "Convert the user's request into one Stable Diffusion prompt in English: subject, style, lighting, details, comma-separated. Output only the prompt.";
const ICON_SUFFIX = ', game icon, centered, clean background, high detail';
const NEGATIVE = 'blurry, lowres, watermark, text';
const PIXEL_CELLS = 64;
const PIXEL_COLOURS = 24;

/** The file name part of a model-written object name: runs of anything but letters, digits, "_"
 * and "-" become one "_", so the name can neither leave the folder nor hide a path. */
export function safeFileName(name: string): string {
  return name.replace(/[^\p{L}\p{N}_-]+/gu, '_').slice(0, 40);
}

export async function renderStep(run: RunState, step: PipelineStep, task: string, model: string): Promise<void> {
  const status = await renderStatus();
  if (!status.engine || status.models.length === 0) {
    updateStep(step, { status: 'skip', detail: 'Render не установлен (RO Zeraze)' });
    run.notes.push(
      '[Norvala Render] Модуль генерации изображений не установлен. Скажи пользователю открыть RO Zeraze → Изображения → Установить.',
    );
    return;
  }
  const prompt = headOf((await complete(completionId(), model, IMAGE_PROMPT_WRITER, task)).trim(), 400);
  updateStep(step, { model: status.models[0], detail: headOf(prompt, 80) });
  // The image engine needs the memory the language models hold, the brain's included.
  if (run.system.unload !== 'never') await unloadModels(await loadedModels());
  const picture = await renderGenerate({
    prompt: /иконк|icon|значок/i.test(task) ? prompt + ICON_SUFFIX : prompt,
    negative: NEGATIVE,
    model: status.models.find((name) => name.includes('turbo')) ?? status.models[0],
  });
  let shown = picture.b64;
  if (/пиксел|pixel/i.test(task)) {
    const { pixelate } = await import('../engines/pixel');
    shown = await pixelate(picture.b64, PIXEL_CELLS, PIXEL_COLOURS);
  }
  run.results.push({ content: 'Norvala Render · ' + picture.path, images: [shown], files: [picture.path] });
  run.notes.push(`[Norvala Render] Изображение создано и показано пользователю (${picture.path}). Промпт: ${prompt}`);
}

export async function meshStep(run: RunState, step: PipelineStep, task: string, model: string): Promise<void> {
  updateStep(step, { model });
  const mesh = await import('../engines/mesh');
  const description = await aiJson(model, mesh.meshPrompt, task);
  const written = fieldOf(description, 'name');
  const name = typeof written === 'string' && written !== '' ? written : 'model';
  const path = `${await outputDir('3D')}/${safeFileName(name)}_${Date.now()}.glb`;
  await saveB64(path, await mesh.exportGlb(description));
  const count = mesh.primitiveCount(description);
  run.results.push({
    content: `Norvala Mesh · ${count} примитивов · ${path}`,
    images: [mesh.renderMeshPng(description)],
    files: [path],
  });
  run.notes.push(`[Norvala Mesh] 3D-модель «${name}» создана (${count} примитивов), файл GLB: ${path}`);
}

export async function motionStep(run: RunState, step: PipelineStep, task: string, model: string): Promise<void> {
  updateStep(step, { model });
  const motion = await import('../engines/motion');
  const animation = motion.normalizeAnimation(await aiJson(model, motion.motionPrompt, task));
  const path = `${await outputDir('Animations')}/animation_${Date.now()}.webm`;
  await saveB64(path, await motion.recordWebm(animation));
  run.results.push({
    content: `Norvala Motion · ${animation.duration} с · ${path}`,
    images: [motion.animationStill(animation)],
    files: [path],
  });
  run.notes.push(`[Norvala Motion] Анимация ${animation.duration} с создана: ${path}`);
}

export async function audioStep(run: RunState, step: PipelineStep, task: string, model: string): Promise<void> {
  updateStep(step, { model });
  const sound = await import('../engines/sound');
  const description = await aiJson(model, sound.soundPrompt, task);
  const buffer = await sound.renderSound(description);
  sound.playSound(buffer);
  const music = fieldOf(description, 'kind') === 'music';
  const path = `${await outputDir('Audio')}/${music ? 'music' : 'sfx'}_${Date.now()}.wav`;
  await saveB64(path, sound.encodeWav(buffer));
  const seconds = (buffer.length / buffer.sampleRate).toFixed(1);
  run.results.push({ content: `Norvala Audio · ${seconds} с · ${path}`, images: [], files: [path] });
  run.notes.push(`[Norvala Audio] ${music ? 'Музыка' : 'Звуковой эффект'} ${seconds} с создан и проигран: ${path}`);
}

export function registerMediaSteps(): void {
  setMediaStep('render', renderStep);
  setMediaStep('mesh', meshStep);
  setMediaStep('motion', motionStep);
  setMediaStep('audio', audioStep);
}
