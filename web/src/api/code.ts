// The code workspace's project commands: one folder on disk, paths relative to it.
import { invoke } from '../bridge';

/** One row of a folder listing. */
export interface ProjectEntry {
  name: string;
  /** Relative to the project folder, "/" between parts. */
  path: string;
  dir: boolean;
}

/** What a terminal command left behind; `code` is null when the process gave none. */
export interface RunResult {
  stdout: string;
  stderr: string;
  code: number | null;
}

export const list = (root: string, rel: string) => invoke<ProjectEntry[]>('code_list', { root, rel });
export const read = (root: string, rel: string) => invoke<string>('code_read', { root, rel });
export const write = (root: string, rel: string, content: string) =>
  invoke<null>('code_write', { root, rel, content });
/** Version names, newest first. */
export const history = (root: string, rel: string) => invoke<string[]>('code_history', { root, rel });
export const historyRead = (root: string, rel: string, version: string) =>
  invoke<string>('code_history_read', { root, rel, version });
export const restore = (root: string, rel: string, version: string) =>
  invoke<null>('code_restore', { root, rel, version });
/** A unified diff; empty when the texts are equal. */
export const diff = (old: string, next: string, name: string) =>
  invoke<string>('code_diff', { old, new: next, name });
export const run = (root: string, cmd: string) => invoke<RunResult>('code_run', { root, cmd });
