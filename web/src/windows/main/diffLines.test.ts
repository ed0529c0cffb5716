import { describe, expect, it } from 'vitest';
import { diffLineClass } from '../../ui/diffLines';
import { toolLabel } from './toolLabels';
import { setLanguage } from '../../i18n';

describe('diffLineClass', () => {
  it.each([
    ['--- a/src/main.py', undefined],
    ['+++ b/src/main.py', undefined],
    ['@@ -1,3 +1,4 @@', 'hunk'],
    ['+print("привет")', 'add'],
    ['-print("hello")', 'del'],
    ['++x', 'add'],
    ['--y', 'del'],
    ['+', 'add'],
    [' context', undefined],
    ['', undefined],
    ['\\ No newline at end of file', undefined],
  ])('%j is %j', (line, expected) => {
    expect(diffLineClass(line)).toBe(expected);
  });
});

describe('toolLabel', () => {
  it('names a known tool in the interface language and any other by its own name', () => {
    setLanguage('en');
    expect(toolLabel('code_write')).toBe('Project file change');
    expect(toolLabel('web_search')).toBe('web_search');
    expect(toolLabel('constructor')).toBe('constructor');
    setLanguage('ru');
    expect(toolLabel('operator_keys')).toBe('Нажатие клавиш');
  });
});
