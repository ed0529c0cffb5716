// The PC operator and the desktop's window list.
import { invoke } from '../bridge';
import type { DesktopWindow, OperatorRun, OperatorStep } from './types';

export const operatorRun = (task: string, model: string) =>
  invoke<number>('operator_run', { task, model });
export const operatorStop = () => invoke<null>('operator_stop');
export const operatorRuns = () => invoke<OperatorRun[]>('operator_runs');
export const operatorSteps = (runId: number) => invoke<OperatorStep[]>('operator_steps', { runId });
export const operatorClearHistory = () => invoke<null>('operator_clear_history');
export const windows = () => invoke<DesktopWindow[]>('op_windows');
export const focusWindow = (hwnd: number) => invoke<boolean>('op_focus', { hwnd });
