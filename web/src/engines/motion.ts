// Norvala Motion: a model's keyframed 2D animation of simple shapes, drawn on a canvas, looped
// as a preview, recorded as WebM and taken as a still.
import { Color } from 'three';
import { SettingsDefaults } from '../stores/settingsDefaults';
import { bytesToBase64, clampNumber, fieldOf, hexColorOr, numberOr } from './values';

export const motionPrompt = `Ты аниматор. Создай 2D-анимацию из фигур. Ответь JSON:
{"width":512,"height":512,"duration":3,"fps":30,"background":"#0b1020","shapes":[{"type":"circle|rect|ellipse|text|star|triangle|line","x":256,"y":256,"w":80,"h":80,"r":40,"text":"","color":"#3478ff","stroke":"#ffffff","strokeWidth":0,"rotation":0,"opacity":1,"keyframes":[{"t":0,"x":100,"y":256,"scale":1,"rotation":0,"opacity":1,"color":"#3478ff"},{"t":1,"x":400}]}]}
Правила: координаты в пикселях, t от 0 до 1 (доля длительности), ключевые кадры по порядку, недостающие свойства берутся из фигуры. Для line w,h — смещение конца. 3–25 фигур, плавное движение. Только JSON.`;

/** A shape as the model wrote it; its fields are read at every frame. */
export type MotionShape = unknown;

export interface Animation {
  width: number;
  height: number;
  duration: number;
  fps: number;
  background: string;
  shapes: MotionShape[];
}

export interface ShapeState {
  x: number;
  y: number;
  scale: number;
  rotation: number;
  opacity: number;
  color: string;
}

const MAX_SHAPES = 100;

export function normalizeAnimation(description: unknown): Animation {
  if (description === null || description === undefined) {
    throw new TypeError('Описание анимации пустое');
  }
  const shapes = fieldOf(description, 'shapes');
  return {
    width: clampNumber(numberOr(fieldOf(description, 'width'), 512), 64, 1920),
    height: clampNumber(numberOr(fieldOf(description, 'height'), 512), 64, 1080),
    duration: clampNumber(numberOr(fieldOf(description, 'duration'), 3), 0.5, 20),
    fps: clampNumber(numberOr(fieldOf(description, 'fps'), 30), 10, 60),
    background: hexColorOr(fieldOf(description, 'background'), '#0b1020'),
    shapes: Array.isArray(shapes) ? shapes : [],
  };
}

export function easeInOutQuad(u: number): number {
  return u < 0.5 ? 2 * u * u : 1 - (2 - 2 * u) ** 2 / 2;
}

// three's parser reads sRGB into linear light and writes it back, so the blend is linear.
function parsedColor(text: string): Color {
  const color = new Color(1, 1, 1);
  color.setStyle(text);
  return color;
}

/** The colour between a and b at u, blended in linear light. */
export function mixColors(a: string, b: string, u: number): string {
  return '#' + parsedColor(a).lerp(parsedColor(b), u).getHexString();
}

// A shape without both coordinates stands at the top-left corner, so they are NaN until drawn.
function baseState(shape: MotionShape): ShapeState {
  return {
    x: numberOr(fieldOf(shape, 'x'), NaN),
    y: numberOr(fieldOf(shape, 'y'), NaN),
    scale: 1,
    rotation: numberOr(fieldOf(shape, 'rotation'), 0),
    opacity: numberOr(fieldOf(shape, 'opacity'), 1),
    color: hexColorOr(fieldOf(shape, 'color'), '#3478ff'),
  };
}

interface Keyframe extends ShapeState {
  t: number;
}

// Every keyframe is completed from the shape itself, never from the keyframe before it.
function completeKeyframe(keyframe: unknown, base: ShapeState): Keyframe {
  const color = fieldOf(keyframe, 'color');
  return {
    t: numberOr(fieldOf(keyframe, 't'), 0),
    x: numberOr(fieldOf(keyframe, 'x'), base.x),
    y: numberOr(fieldOf(keyframe, 'y'), base.y),
    scale: numberOr(fieldOf(keyframe, 'scale'), base.scale),
    rotation: numberOr(fieldOf(keyframe, 'rotation'), base.rotation),
    opacity: numberOr(fieldOf(keyframe, 'opacity'), base.opacity),
    color: typeof color === 'string' ? color : base.color,
  };
}

function stateOf({ x, y, scale, rotation, opacity, color }: Keyframe): ShapeState {
  return { x, y, scale, rotation, opacity, color };
}

/** The animated state of a shape at t, 0 to 1 of the duration. */
export function sampleShape(shape: MotionShape, t: number): ShapeState {
  const base = baseState(shape);
  const written = fieldOf(shape, 'keyframes');
  if (!written) return base;
  if (!Array.isArray(written)) throw new TypeError('«keyframes» должен быть списком');
  if (written.length === 0) return base;

  const keyframes = written.map((keyframe) => completeKeyframe(keyframe, base)).sort((p, q) => p.t - q.t);
  const next = keyframes.findIndex((keyframe) => keyframe.t >= t);
  if (next === 0) return stateOf(keyframes[0]);
  if (next === -1) return stateOf(keyframes[keyframes.length - 1]);

  const a = keyframes[next - 1];
  const b = keyframes[next];
  const u = easeInOutQuad((t - a.t) / Math.max(0.000001, b.t - a.t));
  const mix = (from: number, to: number) => from + (to - from) * u;
  return {
    x: mix(a.x, b.x),
    y: mix(a.y, b.y),
    scale: mix(a.scale, b.scale),
    rotation: mix(a.rotation, b.rotation),
    opacity: mix(a.opacity, b.opacity),
    color: mixColors(a.color, b.color, u),
  };
}

const STAR_INNER_RATIO = 2.3;

function textOf(shape: MotionShape): string {
  const text = fieldOf(shape, 'text');
  return typeof text === 'string' ? text : '';
}

function drawShape(context: CanvasRenderingContext2D, shape: MotionShape, t: number): void {
  const state = sampleShape(shape, clampNumber(t, 0, 1));
  const type = fieldOf(shape, 'type');
  const strokeWidth = numberOr(fieldOf(shape, 'strokeWidth'), 0);
  const w = numberOr(fieldOf(shape, 'w'), 60);
  const h = numberOr(fieldOf(shape, 'h'), 60);
  const r = numberOr(fieldOf(shape, 'r'), w / 2);

  context.save();
  context.globalAlpha = clampNumber(state.opacity, 0, 1);
  if (Number.isFinite(state.x) && Number.isFinite(state.y)) context.translate(state.x, state.y);
  context.rotate((state.rotation * Math.PI) / 180);
  context.scale(state.scale, state.scale);
  context.fillStyle = state.color;
  context.strokeStyle = hexColorOr(fieldOf(shape, 'stroke'), '#ffffff');
  if (strokeWidth > 0) context.lineWidth = strokeWidth;
  context.beginPath();

  switch (type) {
    case 'line':
      context.moveTo(0, 0);
      context.lineTo(w, h);
      context.strokeStyle = state.color;
      context.lineWidth = Math.max(2, strokeWidth);
      context.stroke();
      context.restore();
      return;
    case 'text':
      context.font = `600 ${h}px ${SettingsDefaults.font}`;
      context.textAlign = 'center';
      context.textBaseline = 'middle';
      context.fillText(textOf(shape), 0, 0);
      context.restore();
      return;
    case 'circle':
      // The canvas refuses a negative radius; a shape the model sized so is drawn as a point.
      context.arc(0, 0, Math.max(0, r), 0, Math.PI * 2);
      break;
    case 'ellipse':
      context.ellipse(0, 0, Math.max(0, w / 2), Math.max(0, h / 2), 0, 0, Math.PI * 2);
      break;
    case 'triangle':
      context.moveTo(0, -h / 2);
      context.lineTo(w / 2, h / 2);
      context.lineTo(-w / 2, h / 2);
      context.closePath();
      break;
    case 'star':
      for (let i = 0; i < 10; i += 1) {
        const angle = (i * Math.PI) / 5 - Math.PI / 2;
        const distance = i % 2 === 0 ? r : r / STAR_INNER_RATIO;
        context.lineTo(Math.cos(angle) * distance, Math.sin(angle) * distance);
      }
      context.closePath();
      break;
    default:
      context.rect(-w / 2, -h / 2, w, h);
  }
  context.fill();
  if (strokeWidth > 0) context.stroke();
  context.restore();
}

/** The frame at t on a context of the animation's size; later shapes are drawn on top. */
export function drawFrame(context: CanvasRenderingContext2D, animation: Animation, t: number): void {
  context.fillStyle = animation.background;
  context.fillRect(0, 0, animation.width, animation.height);
  for (const shape of animation.shapes.slice(0, MAX_SHAPES)) drawShape(context, shape, t);
}

/** Draws the first frame off screen, so an animation that cannot be drawn fails before it is
 * shown. */
export function checkAnimation(animation: Animation): void {
  const canvas = document.createElement('canvas');
  canvas.width = 1;
  canvas.height = 1;
  const context = canvas.getContext('2d');
  if (!context) throw new Error('Холст 2D недоступен');
  drawFrame(context, animation, 0);
}

function animationCanvas(animation: Animation): { canvas: HTMLCanvasElement; context: CanvasRenderingContext2D } {
  const canvas = document.createElement('canvas');
  canvas.width = animation.width;
  canvas.height = animation.height;
  const context = canvas.getContext('2d');
  if (!context) throw new Error('Холст 2D недоступен');
  return { canvas, context };
}

/** The picture of the frame at t, as base64 PNG. */
export function animationStill(animation: Animation, t = 0.5): string {
  const { canvas, context } = animationCanvas(animation);
  drawFrame(context, animation, t);
  return canvas.toDataURL('image/png').split(',')[1];
}

/** The containers a recording may take, best first: WebM, else MP4 (WebKitGTK's recorder takes
 * whatever its GStreamer has the muxer for). */
const RECORDING_TYPES = [
  { mime: 'video/webm;codecs=vp9', extension: 'webm' },
  { mime: 'video/webm;codecs=vp8', extension: 'webm' },
  { mime: 'video/webm', extension: 'webm' },
  { mime: 'video/mp4', extension: 'mp4' },
] as const;

export type RecordingType = (typeof RECORDING_TYPES)[number];

/** The first container the recorder takes; null when it takes none. */
export function recordingType(supported: (mime: string) => boolean): RecordingType | null {
  return RECORDING_TYPES.find((type) => supported(type.mime)) ?? null;
}

/** Why a recording cannot be made here. */
export const NO_RECORDING_TEXT = 'Запись видео недоступна: система не умеет записывать ни WebM, ни MP4';

function recorderType(): RecordingType {
  const type = typeof MediaRecorder === 'undefined' ? null : recordingType((mime) => MediaRecorder.isTypeSupported(mime));
  if (!type) throw new Error(NO_RECORDING_TEXT);
  return type;
}

/** The file extension a recording made here gets ("webm" or "mp4"). */
export function recordingExtension(): string {
  return recorderType().extension;
}

/** Records the animation once through, in real time, as base64 video (WebM where the recorder
 * takes it, else MP4). */
export async function recordWebm(animation: Animation): Promise<string> {
  const type = recorderType();
  const { canvas, context } = animationCanvas(animation);
  drawFrame(context, animation, 0);
  const stream = canvas.captureStream(animation.fps);
  const chunks: Blob[] = [];
  try {
    const recorder = new MediaRecorder(stream, { mimeType: type.mime });
    recorder.ondataavailable = (event) => {
      if (event.data.size > 0) chunks.push(event.data);
    };
    const stopped = new Promise<void>((resolve, reject) => {
      recorder.onstop = () => resolve();
      recorder.onerror = (event) => reject((event as Event & { error?: unknown }).error ?? new Error('MediaRecorder'));
    });
    // A failed frame ends the recording early; its own error is the one reported.
    stopped.catch(() => {});
    recorder.start();
    await new Promise<void>((resolve, reject) => {
      const started = performance.now();
      const step = (now: number) => {
        try {
          const progress = (now - started) / 1000 / animation.duration;
          drawFrame(context, animation, Math.min(progress, 1));
          if (progress < 1) requestAnimationFrame(step);
          else resolve();
        } catch (error) {
          reject(error);
        }
      };
      requestAnimationFrame(step);
    }).finally(() => recorder.stop());
    await stopped;
  } finally {
    for (const track of stream.getTracks()) track.stop();
  }
  return bytesToBase64(await new Blob(chunks, { type: type.mime.split(';')[0] }).arrayBuffer());
}
