import { describe, expect, it } from 'vitest';
import type { HardwareInfo } from '../../api/types';
import { familyById } from '../../models/catalog';
import { recommendedVariant } from '../../models/hardware';
import { defaultSettings } from '../../stores/settings';
import { initialSelection, startPatch, targetPatch, toggleSelection } from './plan';

const hw16: HardwareInfo = {
  cpu: 'Ryzen 7',
  cores: 8,
  threads: 16,
  ram_gb: 16,
  os: 'Debian GNU/Linux 12',
  gpus: [{ name: 'RTX 4060', vram_mb: 8192, vendor: 'nvidia', dedicated: true }],
  avx2: true,
  disk_free_gb: 200,
};

describe('the wizard plan', () => {
  it('selects the recommended model-server families of 16 GB with 8 GB dedicated, and makes core the default', () => {
    const selection = initialSelection(hw16);
    expect(selection).toEqual(['pulse', 'core', 'logic', 'script', 'kernel', 'cache']);
    const core = recommendedVariant(familyById('core')!, hw16)!;
    expect(targetPatch(selection, hw16)).toEqual({ default_model: core.tag, auto_route: true });
  });

  it('falls back to pulse, then to the first chat family; the embedding family alone changes nothing', () => {
    const pulse = recommendedVariant(familyById('pulse')!, hw16)!.tag;
    expect(targetPatch(['cache', 'pulse', 'bit'], hw16)?.default_model).toBe(pulse);
    const script = recommendedVariant(familyById('script')!, hw16)!.tag;
    expect(targetPatch(['cache', 'script'], hw16)?.default_model).toBe(script);
    expect(targetPatch(['cache'], hw16)).toBeNull();
    expect(targetPatch([], hw16)).toBeNull();
  });

  it('adds at the end and removes wherever', () => {
    expect(toggleSelection(['pulse', 'core'], 'bit', true)).toEqual(['pulse', 'core', 'bit']);
    expect(toggleSelection(['pulse', 'core', 'bit'], 'core', false)).toEqual(['pulse', 'bit']);
  });

  it('Start keeps a chosen default, else takes the first installed chat model, never an embedding one', () => {
    const settings = defaultSettings();
    expect(startPatch({ ...settings, default_model: 'qwen3:8b' }, ['llama3.2:3b'])).toEqual({ setup_done: true });
    expect(startPatch(settings, ['nomic-embed-text', 'bge-m3:latest', 'qwen3:4b'])).toEqual({
      setup_done: true,
      default_model: 'qwen3:4b',
    });
    expect(startPatch(settings, ['bge-m3'])).toEqual({ setup_done: true, default_model: '' });
  });
});
