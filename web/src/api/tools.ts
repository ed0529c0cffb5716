// Assistant tools and workspace: confirmations, files, documents, PC controls, knowledge base.
import { invoke } from '../bridge';
import type { ExtractedDocument, KbHit, KbSource, SavedImage } from './types';

export const toolConfirm = (id: string, approved: boolean) =>
  invoke<null>('tool_confirm', { id, approved });
export const saveB64 = (path: string, b64: string) => invoke<null>('cmd_save_b64', { path, b64 });
export const saveText = (path: string, content: string) =>
  invoke<null>('cmd_save_text', { path, content });
export const outputDir = (kind: string) => invoke<string>('output_dir', { kind });
export const extractDocument = (path: string) =>
  invoke<ExtractedDocument>('extract_document', { path });

export const media = (action: 'previous' | 'play_pause' | 'next') =>
  invoke<null>('cmd_media', { action });
export const volume = (level?: number | null, mute?: boolean | null) =>
  invoke<number | null>('cmd_volume', { level: level ?? null, mute: mute ?? null });
export const screenshot = () => invoke<SavedImage>('cmd_screenshot');
export const screenOcr = () => invoke<string>('cmd_screen_ocr');
export const grabSelection = () => invoke<string>('cmd_grab_selection');
export const launch = (name: string) => invoke<string>('cmd_launch', { name });
export const systemErrors = (hours: number) => invoke<string>('cmd_system_errors', { hours });

export const kbAdd = (paths: string[]) => invoke<number>('kb_add_files', { paths });
export const kbSources = () => invoke<KbSource[]>('kb_sources');
export const kbRemove = (source: string) => invoke<null>('kb_remove', { source });
export const kbSearch = (query: string) => invoke<KbHit[]>('kb_search', { query });
