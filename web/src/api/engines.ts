// Engines and hardware: images, upscaling, speech, the model server installer, hardware figures.
import { invoke } from '../bridge';
import type { HardwareInfo, LiveStats, RenderReq, RenderStatus, SavedImage, SttStatus, SystemVoice } from './types';

/** A render request in which only the prompt and the model are required. */
export type RenderRequest = Pick<RenderReq, 'prompt' | 'model'> & Partial<RenderReq>;

export const renderStatus = () => invoke<RenderStatus>('render_status');
export const renderInstall = (backend: 'vulkan' | 'cpu', model: 'sd-turbo' | 'sd15') =>
  invoke<null>('render_install', { backend, model });
export const renderGenerate = (request: RenderRequest) => {
  const req: RenderReq = {
    prompt: request.prompt,
    negative: request.negative ?? '',
    model: request.model,
    width: request.width ?? 512,
    height: request.height ?? 512,
    steps: request.steps ?? 0,
    cfg: request.cfg ?? 0,
    seed: request.seed ?? -1,
    init_image: request.init_image ?? '',
    strength: request.strength ?? 0,
  };
  return invoke<SavedImage>('render_generate', { req });
};
export const upscaleInstall = () => invoke<null>('upscale_install');
export const upscale = (b64: string, scale: 2 | 4, anime: boolean) =>
  invoke<SavedImage>('upscale', { b64, scale, anime });

export const sttStatus = () => invoke<SttStatus>('stt_status');
export const sttInstall = (model: string) => invoke<null>('stt_install', { model });
export const sttTranscribe = (wavB64: string, lang: string, model?: string | null) =>
  invoke<string>('stt_transcribe', { wavB64, lang, model: model ?? null });

export const ttsVoices = () => invoke<SystemVoice[]>('tts_voices');
export const ttsSpeak = (text: string, lang: string, voice: string | null, rate: number) =>
  invoke<SystemVoice>('tts_speak', { text, lang, voice, rate });
export const ttsStop = () => invoke<null>('tts_stop');

export const installOllama = () => invoke<null>('setup_install_ollama');
export const hwInfo = () => invoke<HardwareInfo>('hw_info');
export const sysStats = () => invoke<LiveStats>('sys_stats');
