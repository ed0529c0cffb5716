import { describe, expect, it } from 'vitest';
import { fileName } from '../chat/attachments';
import { hasEmbeddingModel, progressReport, scorePercent } from './knowledgeLogic';

describe('hit and progress texts', () => {
  it.each([
    [0.456, '46%'],
    [1, '100%'],
    [0.3001, '30%'],
    [null, '0%'],
  ])('a score of %s reads %s', (score, text) => {
    expect(scorePercent(score)).toBe(text);
  });

  it.each([
    ['C:\\docs\\a.pdf', 'a.pdf'],
    ['/home/u/b.md', 'b.md'],
    ['C:\\mixed/dir\\c.txt', 'c.txt'],
    ['plain.txt', 'plain.txt'],
  ])('the file of %s is %s', (path, name) => {
    expect(fileName(path)).toBe(name);
    expect(progressReport({ file: path, file_index: 0, files: 1, done: 16, total: 40 })).toEqual({ progress: `${name}: 16/40` });
  });

  it('a skipped file reads as its name and the error', () => {
    expect(progressReport({ file: '/home/u/b.docx', error: 'Это двоичный файл, а не текст' })).toEqual({
      error: 'b.docx: Это двоичный файл, а не текст',
    });
  });
});

const MODEL_FIXTURE = { name: '', size: 1, family: 'bert', parameter_size: '567M', quantization: 'F16', modified_at: '' };

describe('the embedding model', () => {
  const installed = (...names: string[]) => names.map((name) => ({ ...MODEL_FIXTURE, name }));

  it.each([
    [['bge-m3:latest'], 'bge-m3', true],
    [['bge-m3:567m'], 'bge-m3', true],
    [['qwen3:8b', 'nomic-embed-text:latest'], 'nomic-embed-text', true],
    [['qwen3:8b'], 'bge-m3', false],
    [[], 'bge-m3', false],
  ])('installed %j with the setting %s: %s', (names, setting, present) => {
    expect(hasEmbeddingModel(installed(...names), setting)).toBe(present);
  });
});
