// The settings object stored under "app": every key with its default, in the stored order.
// The back end reads twenty of these keys itself, so their types are binding.

export const SettingsDefaults = {
  ollama_url: 'http://127.0.0.1:11434',
  default_model: '',
  keep_alive: '5m',
  num_ctx: 8192,
  num_thread: 0,
  cpu_only: false,
  energy_saver: false,
  allow_internet: false,
  allow_files: false,
  allow_control: false,
  embed_model: 'bge-m3',
  language: 'ru',
  whisper_model: 'base',
  allow_screen: false,
  allow_camera: false,
  vision_model: '',
  operator_confirm_all: false,
  memory_enabled: true,
  auto_route: true,
  intel_mode: 'auto',
  variants: {} as Record<string, string>,
  bench: {} as Record<string, { tps: number; load_ms: number; at: number }>,
  brand_bases: {} as Record<string, string>,
  cloud_enabled: false,
  code_root: '',
  code_chats: {} as Record<string, number>,
  code_model: '',
  code_review: true,
  trained: {} as Record<string, string>,
  admin_unrestricted: false,
  learned: {} as Record<string, { rules: unknown; version: number; updated: number; count: number }>,
  auto_learn: true,
  system: 'core',
  brand_rev: 1,
  cloud_preset: 'own',
  cloud_url: '',
  cloud_key: '',
  cloud_map: {} as Record<string, string>,
  custom_models: [] as { tag: string; name: string; icon: string; desc: string; base: string }[],
  setup_done: false,
  theme: 'midnight',
  accent: '#3478ff',
  font: 'system-ui, Cantarell, Ubuntu, Noto Sans, DejaVu Sans, sans-serif',
  font_size: 15,
  radius: 14,
  blur: true,
  animations: true,
  think: false,
  tools: true,
  island: true,
  tts_voice: '',
  tts_rate: 1,
  tts_auto: false,
  wake_word: false,
  mic_muted: false,
};

type Defaults = typeof SettingsDefaults;

/** The settings object: the known keys, plus any stored key the pages no longer know. */
export type Settings = { [K in keyof Defaults]: Defaults[K] } & { [key: string]: unknown };

/** A fresh copy of the defaults; the object values are new objects each time. */
export function defaultSettings(): Settings {
  return structuredClone(SettingsDefaults) as Settings;
}
