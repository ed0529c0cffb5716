// Cloud chat backends.
import { invoke } from '../bridge';
import type { CloudTestResult } from './types';

export const cloudModels = () => invoke<string[]>('cloud_models');
export const cloudTest = (model: string) => invoke<CloudTestResult>('cloud_test', { model });
