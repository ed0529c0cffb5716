import { Text } from '@codemirror/state';
import { describe, expect, it } from 'vitest';
import { contentOf, fileFromDisk, isModified, type OpenFile } from './openFile';

const edit = (file: OpenFile, from: number, to: number, insert: string): OpenFile => ({
  ...file,
  text: file.text.replace(from, to, Text.of([insert])),
});

describe('open files', () => {
  it.each([
    ['a\nb\n', 'a\nb\n'],
    ['a\r\nb\r\n', 'a\r\nb\r\n'],
    ['', ''],
    ['no break', 'no break'],
  ])('%j is written back as %j', (content, written) => {
    expect(contentOf(fileFromDisk('f', content))).toBe(written);
  });

  it('an edit marks the file modified until it is undone', () => {
    const file = fileFromDisk('f', 'const a = 1;\r\n');
    expect(isModified(file)).toBe(false);
    const edited = edit(file, 10, 11, '2');
    expect(isModified(edited)).toBe(true);
    expect(contentOf(edited)).toBe('const a = 2;\r\n');
    expect(isModified(edit(edited, 10, 11, '1'))).toBe(false);
  });
});
