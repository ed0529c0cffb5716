import { describe, expect, it } from 'vitest';
import type { FeedbackRow } from '../../api/types';
import { defaultSettings } from '../../stores/settings';
import { goodShareText, summarizeRatings, trainedCandidates } from './ratings';

const row = (id: number, model: string, rating: number, used = false): FeedbackRow => ({
  id,
  model,
  rating,
  comment: '',
  question: 'q',
  answer: 'a',
  used,
  created_at: id,
});

describe('ratings', () => {
  it('count good ones in the total and per family; an unknown model only in the total', () => {
    const summary = summarizeRatings(
      [row(1, 'norvala-core:1.0', 1), row(2, 'norvala-core:1.0', -1, true), row(3, 'my-own:7b', 1), row(4, 'norvala-bit:1.0', 1)],
      defaultSettings(),
    );
    expect(summary.total).toBe(4);
    expect(summary.good).toBe(3);
    expect(goodShareText(summary)).toBe('75% хороших');
    expect(summary.byFamily).toEqual({ core: { total: 2, fresh: 1 }, bit: { total: 1, fresh: 1 } });
  });

  it('offer as trained models only unknown, non-embedding, non-constructor models', () => {
    const settings = {
      ...defaultSettings(),
      custom_models: [{ tag: 'norvala-custom-helper:latest', name: 'Помощник', icon: 'auto', desc: '', base: 'qwen3:8b' }],
    };
    expect(
      trainedCandidates(
        ['my-lora:latest', 'nomic-embed-text', 'bge-m3', 'norvala-core:1.0', 'norvala-custom-helper', 'other:1b'],
        settings,
      ),
    ).toEqual(['my-lora:latest', 'other:1b']);
  });
});
