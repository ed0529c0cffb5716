import { describe, expect, it } from 'vitest';
import { markdownBlocks } from './markdownBlocks';

describe('markdownBlocks', () => {
  it.each([
    ['one paragraph', ['one paragraph']],
    ['a\n\nb', ['a', 'b']],
    ['a\n\n\n\nb\n', ['a', 'b']],
    ['```py\nx = 1\n\ny = 2\n```\n\nafter', ['```py\nx = 1\n\ny = 2\n```', 'after']],
    ['````\n```\n\n````\n\nz', ['````\n```\n\n````', 'z']],
    ['```\nopen fence\n\nstill code', ['```\nopen fence\n\nstill code']],
    ['| a |\n|---|\n| 1 |\n\n- [x] done', ['| a |\n|---|\n| 1 |', '- [x] done']],
    ['', ['']],
  ])('%j', (text, blocks) => {
    expect(markdownBlocks(text)).toEqual(blocks);
  });
});
