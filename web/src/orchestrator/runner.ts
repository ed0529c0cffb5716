// The chat screen's seam to the orchestrator: the orchestrator registers its run here, and until
// it does, every message takes the single-model paths.

export interface OrchestratorRequest {
  chatId: number;
  /** The message with its document blocks. */
  text: string;
  images: string[];
  kb: boolean;
  system: string;
  mode: string;
  installed: string[];
  visionTags: string[];
  toolTags: string[];
}

export type OrchestratorResult = { ok: true } | { ok: false; error?: string };

export type OrchestratorRunner = (request: OrchestratorRequest) => Promise<OrchestratorResult>;

let runner: OrchestratorRunner | null = null;
// Until the chat screen's first send says otherwise, a configured cloud counts as reachable.
let cloudReachable = true;

export function setOrchestratorRunner(next: OrchestratorRunner | null): void {
  runner = next;
}

export function orchestratorRunner(): OrchestratorRunner | null {
  return runner;
}

/** Set by the chat screen before each send: whether the cloud may answer this message. */
export function setCloudReachable(reachable: boolean): void {
  cloudReachable = reachable;
}

export function isCloudReachable(): boolean {
  return cloudReachable;
}
