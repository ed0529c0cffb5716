// Records the back end replies with (snake_case keys) and the records the pages send.

export interface ChatRow {
  id: number;
  project_id: number | null;
  agent_id: number | null;
  title: string;
  kind: 'chat' | 'quick';
  updated_at: number;
}

export interface MessageMeta {
  model?: string;
  tokens?: number;
  prompt_tokens?: number;
  tps?: number;
  tools?: { name: string; args: unknown; result: string; ok: boolean }[];
  stopped?: boolean;
  pipeline?: unknown;
  rating?: number;
  feedback?: string;
  files?: unknown;
  review?: unknown;
  [key: string]: unknown;
}

export interface MessageRow {
  id: number;
  role: string;
  content: string;
  thinking: string;
  images: string[];
  meta: MessageMeta | null;
  created_at: number;
}

export interface Project {
  id: number;
  name: string;
  system_prompt: string;
}

export interface Agent {
  id: number;
  name: string;
  icon: string;
  description: string;
  system_prompt: string;
  model: string;
  tools: boolean;
  use_kb: boolean;
}

export interface Prompt {
  id: number;
  title: string;
  content: string;
  category: string;
}

export interface Scenario {
  id: number;
  name: string;
  description: string;
  script: string;
}

export interface FeedbackRow {
  id: number;
  model: string;
  rating: number;
  comment: string;
  question: string;
  answer: string;
  used: boolean;
  created_at: number;
}

export interface MemoryRow {
  id: number;
  content: string;
  created_at: number;
}

export interface OllamaStatus {
  running: boolean;
  version: string | null;
  installed: boolean;
  exe: string | null;
}

export interface OllamaModelInfo {
  name: string;
  size: number;
  family: string;
  parameter_size: string;
  quantization: string;
  modified_at: string;
}

export interface LoadedModel {
  name: string;
  size: number;
  size_vram: number;
  [key: string]: unknown;
}

export interface OllamaPs {
  models: LoadedModel[];
}

export interface BenchmarkResult {
  tps: number;
  prompt_tps: number;
  load_ms: number;
  total_ms: number;
  tokens: number;
  sample: string;
}

export interface RunCodeResult {
  ok: boolean;
  stdout: string;
  stderr: string;
}

export interface ChatOpts {
  model: string;
  think?: boolean;
  tools?: boolean;
  use_kb?: boolean;
  language?: string;
  num_ctx?: number;
  identity?: string;
  options?: Record<string, unknown>;
  max_rounds?: number;
  pipeline?: unknown;
  keep_alive?: string;
  code_root?: string;
}

export interface RenderReq {
  prompt: string;
  negative: string;
  model: string;
  width: number;
  height: number;
  steps: number;
  cfg: number;
  seed: number;
  init_image: string;
  strength: number;
}

export interface RenderStatus {
  engine: boolean;
  models: string[];
  upscaler: boolean;
  dir: string;
}

/** A written picture: its full path and its bytes in base64. */
export interface SavedImage {
  path: string;
  b64: string;
}

export interface CloudTestResult {
  ms: number;
  answer: string;
}

export interface ExtractedDocument {
  name: string;
  text: string;
  chars: number;
}

export interface GpuInfo {
  name: string;
  vram_mb: number;
  vendor: 'nvidia' | 'amd' | 'intel' | 'other';
  dedicated: boolean;
}

export interface HardwareInfo {
  cpu: string;
  cores: number;
  threads: number;
  ram_gb: number;
  os: string;
  gpus: GpuInfo[];
  avx2: boolean;
  disk_free_gb: number;
}

export interface LiveStats {
  cpu: number;
  ram_used_gb: number;
  ram_total_gb: number;
  gpu: number | null;
  vram_used_mb: number | null;
  vram_total_mb: number | null;
  /** The GPU monitor has made a pass: a null `gpu` then means the machine reports none. */
  gpu_checked?: boolean;
}

/** A voice of the system's speech service. */
export interface SystemVoice {
  name: string;
  lang: string;
}

export interface SttStatus {
  binary: boolean;
  models: string[];
}

export interface KbSource {
  source: string;
  chunks: number;
}

export interface KbHit {
  source: string;
  chunk: string;
  score: number | null;
}

export interface VisionShot {
  b64: string;
  width: number;
  height: number;
  path: string;
}

export interface HighlightMatch {
  t: string;
  x: number;
  y: number;
  w: number;
  h: number;
}

export interface OperatorRun {
  id: number;
  task: string;
  model: string;
  status: 'running' | 'done' | 'stopped' | 'rejected' | 'error';
  summary: string;
  plan: string[];
  started_at: number;
  finished_at: number | null;
}

export interface OperatorStep {
  name: string;
  args: unknown;
  result: string;
  ok: boolean;
  at: number;
}

export interface DesktopWindow {
  hwnd: number;
  title: string;
  process: string;
}

export interface Policy {
  published: Record<string, boolean>;
  version: number;
  policy_url: string;
  [key: string]: unknown;
}

/** The signed policy document as stored and as read from a policy file. */
export interface SignedPolicy {
  norvala_policy: number;
  payload: string;
  signature: string;
}
