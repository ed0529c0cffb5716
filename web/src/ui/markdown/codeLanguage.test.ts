import { describe, expect, it } from 'vitest';
import { codeBarLabel, codeFileName, fenceLanguage } from './codeLanguage';

describe('code block naming', () => {
  it.each([
    ['language-python', 'python', 'code.py'],
    ['language-zig', 'zig', 'code.zig'],
    ['language-c++', 'c++', 'code.c++'],
    ['hljs language-bash', 'bash', 'code.sh'],
    ['', 'code', 'code.txt'],
    ['language-', 'code', 'code.txt'],
  ])('fence class %j: bar %s, file %s', (className, bar, file) => {
    const language = fenceLanguage(className);
    expect([codeBarLabel(language), codeFileName(language)]).toEqual([bar, file]);
  });
});
