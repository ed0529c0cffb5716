// Screen vision and the overlay.
import { invoke } from '../bridge';
import type { HighlightMatch, VisionShot } from './types';

export const visionShot = (hide: boolean) => invoke<VisionShot>('vision_shot', { hide });
export const visionOcrFile = (path: string) => invoke<string>('vision_ocr_file', { path });
export const visionHighlight = (query: string) =>
  invoke<HighlightMatch[]>('vision_highlight', { query });
export const visionTranslateOverlay = (target: string) =>
  invoke<number>('vision_translate_overlay', { target });
export const visionAsk = (reqId: string, prompt: string, images: string[], model?: string | null) =>
  invoke<string>('vision_ask', { reqId, prompt, images, model: model ?? null });
export const overlayHide = () => invoke<null>('overlay_hide');
