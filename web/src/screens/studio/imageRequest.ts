// What the image tabs send: the model to use, the prompt with the tab's additions, the label of a
// running download.
import type { EventPayloads } from '../../api/events';
import { studioText } from './texts';

export type ImageTabId = 'gen' | 'edit' | 'icon' | 'pixel';

export const IMAGE_SIZES = [384, 512, 640, 768] as const;
export const PIXEL_SIZES = [16, 24, 32, 48, 64] as const;
export const PIXEL_COLORS = [4, 8, 12, 16, 24, 32] as const;
export const DEFAULT_NEGATIVE = 'blurry, lowres, watermark, text, deformed';

/** The chosen model, else the first with "turbo" in its name, else the first; "" for none. */
export function effectiveModel(chosen: string, models: readonly string[]): string {
  if (chosen) return chosen;
  return models.find((name) => name.includes('turbo')) ?? models[0] ?? '';
}

const PROMPT_ADDITIONS: Partial<Record<ImageTabId, string>> = {
  icon: ', game icon, centered, single object, clean dark background, high detail, sharp',
  pixel: ', pixel art, game sprite, flat colors',
};

export function imagePrompt(tab: ImageTabId, text: string): string {
  return text + (PROMPT_ADDITIONS[tab] ?? '');
}

const RENDER_DOWNLOADS = ['render-engine', 'render-model', 'upscaler'];

/** The install button's label for a download of the image engine, its model or the upscaler;
 * null for the downloads of others. */
export function downloadLabel(payload: EventPayloads['download-progress']): string | null {
  if (!RENDER_DOWNLOADS.includes(payload.what)) return null;
  const what = payload.what === 'render-model' ? studioText('installingModel') : studioText('installingEngine');
  const { completed, total } = payload;
  const percent = total ? Math.round(((completed ?? 0) / total) * 100) : 0;
  return `${what}: ${percent}%`;
}
