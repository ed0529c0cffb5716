import { describe, expect, it } from 'vitest';
import { markdownBlocks, splitBlocks } from './markdownBlocks';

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

describe('splitBlocks on a growing text', () => {
  // Every way a stream can cut these texts: fences opened and closed across the cut, blank lines
  // and whitespace-only lines at the cut, a text that starts or ends with blank lines.
  it.each([
    '## Title\n\nA paragraph with **bold**.\n- item\n- item\n\n| a | b |\n|---|---|\n| 1 | 2 |\n\n',
    '```python\ndef f():\n\n    return 1\n```\n\nafter the code\n\n~~~\n```\n\n~~~\nend',
    '\n\n  \nlead\n \t\n\n````md\n```\ninner\n```\n\n````\n\ntail\n',
  ])('continuing the split of any prefix gives the split of the whole text: %j', (text) => {
    for (let cut = 0; cut <= text.length; cut++) {
      for (let second = cut; second <= text.length; second += 7) {
        const first = splitBlocks(text.slice(0, cut));
        const middle = splitBlocks(text.slice(0, second), first);
        expect(splitBlocks(text, middle).blocks).toEqual(markdownBlocks(text));
      }
    }
  });

  it('starts over for a text that does not extend the earlier one', () => {
    const earlier = splitBlocks('```\ncode\n\nmore');
    expect(splitBlocks('plain\n\ntext', earlier).blocks).toEqual(['plain', 'text']);
  });
});
