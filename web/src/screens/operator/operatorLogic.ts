// What the operator screen makes of the agent's events, and how it writes arguments and statuses.

/** A thought of the model, or an action whose `result` stays absent while it runs. */
export type ActionEntry =
  | { kind: 'thought'; thought: string }
  | { kind: 'action'; name: string; args: unknown; result?: string; ok?: boolean };

export interface OperatorProgress {
  running: boolean;
  plan: string[];
  marks: Record<number, string>;
  actions: ActionEntry[];
  result: string;
}

export const idleProgress: OperatorProgress = { running: false, plan: [], marks: {}, actions: [], result: '' };

/** A fresh run started from the screen: the lists of the last run are cleared. */
export function startedProgress(): OperatorProgress {
  return { ...idleProgress, running: true };
}

export interface OperatorEvent {
  kind: string;
  data: unknown;
}

function record(value: unknown): Record<string, unknown> {
  return value !== null && typeof value === 'object' && !Array.isArray(value) ? (value as Record<string, unknown>) : {};
}

function finishStep(actions: ActionEntry[], data: Record<string, unknown>): ActionEntry[] {
  const name = String(data.name ?? '');
  const result = String(data.result ?? '');
  const ok = Boolean(data.ok);
  let last = -1;
  for (let index = actions.length - 1; index >= 0; index--) {
    const entry = actions[index];
    if (entry.kind === 'action' && entry.name === name) {
      last = index;
      break;
    }
  }
  const found = last >= 0 ? actions[last] : null;
  if (found && found.kind === 'action' && found.result === undefined) {
    const next = [...actions];
    next[last] = { ...found, result, ok };
    return next;
  }
  // A step without an announced action (the closing `finish`) arrives already done.
  return [...actions, { kind: 'action', name, args: data.args, result, ok }];
}

/** Whether the event ends a run, after which the history is read again. */
export function endsRun(event: OperatorEvent): boolean {
  return event.kind === 'status' && String(record(event.data).status ?? '') !== 'running';
}

/** The progress after one event. */
export function applyOperatorEvent(progress: OperatorProgress, event: OperatorEvent): OperatorProgress {
  const data = record(event.data);
  switch (event.kind) {
    case 'plan':
      return { ...progress, plan: Array.isArray(event.data) ? event.data.map(String) : [] };
    case 'mark':
      return { ...progress, marks: { ...progress.marks, [Number(data.index)]: String(data.status ?? '') } };
    case 'action':
      return {
        ...progress,
        actions: [...progress.actions, { kind: 'action', name: String(data.name ?? ''), args: data.args }],
      };
    case 'step':
      return { ...progress, actions: finishStep(progress.actions, data) };
    case 'thought':
      return { ...progress, actions: [...progress.actions, { kind: 'thought', thought: String(event.data ?? '') }] };
    case 'status': {
      if (!endsRun(event)) return progress;
      const status = String(data.status ?? '');
      const summary = String(data.summary ?? '');
      return { ...progress, running: false, result: summary === '' ? status : summary };
    }
    default:
      return progress;
  }
}

const ARG_TEXT_LIMIT = 60;

/** A tool's arguments on one line: key=value pairs, long texts cut, other values as JSON. */
export function formatArgs(args: unknown): string {
  if (args === null || typeof args !== 'object' || Array.isArray(args)) return '';
  return Object.entries(args as Record<string, unknown>)
    .map(([key, value]) => {
      if (typeof value === 'string') {
        return `${key}=${value.length > ARG_TEXT_LIMIT ? value.slice(0, ARG_TEXT_LIMIT) + '…' : value}`;
      }
      return `${key}=${JSON.stringify(value)}`;
    })
    .join(' ');
}

const BADGE_CLASSES: Record<string, string> = {
  running: 'badge accent',
  done: 'badge ok',
  stopped: 'badge warn',
  rejected: 'badge warn',
  error: 'badge bad',
};

export function statusBadgeClass(status: string): string {
  return Object.hasOwn(BADGE_CLASSES, status) ? BADGE_CLASSES[status] : 'badge';
}

/** The installed models that can call tools, in the order of the installed list. */
export function toolCapableModels(installed: readonly string[], capabilities: Record<string, string[]>): string[] {
  return installed.filter((name) => capabilities[name]?.includes('tools'));
}
