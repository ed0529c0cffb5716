import { describe, expect, it } from 'vitest';
import type { ProjectEntry } from '../../api/code';
import { editorModeFor } from './editorModes';
import {
  buildCommandGuess,
  commitLine,
  folderName,
  normalizeProjectPath,
  previewTarget,
  versionLabel,
  withCommand,
  withError,
  withFreshTime,
  withResult,
} from './workspaceLogic';

const entries = (...names: string[]): ProjectEntry[] => names.map((name) => ({ name, path: name, dir: false }));

describe('editorModeFor', () => {
  it.each([
    ['app.js', 'jsx'],
    ['lib/x.MJS', 'jsx'],
    ['a.cjs', 'jsx'],
    ['View.jsx', 'jsx'],
    ['main.ts', 'typescript'],
    ['App.tsx', 'tsx'],
    ['main.py', 'python'],
    ['index.HTML', 'html'],
    ['page.htm', 'html'],
    ['App.vue', 'html'],
    ['App.svelte', 'html'],
    ['style.scss', 'css'],
    ['package.json', 'json'],
    ['pack.mcmeta', 'json'],
    ['main.rs', 'rust'],
    ['Mod.kt', 'java'],
    ['build.gradle', 'java'],
    ['Main.java', 'java'],
    ['a.c', 'cpp'],
    ['a.h', 'cpp'],
    ['x.hpp', 'cpp'],
    ['x.cc', 'cpp'],
    ['Program.cs', 'cpp'],
    ['README.md', 'markdown'],
    // The last extension decides; a name without one is plain text.
    ['archive.json.txt', null],
    ['types.d.ts', 'typescript'],
    ['Makefile', null],
    ['src.py/notes', null],
    ['.gitignore', null],
    ['x.toString', null],
  ])('%s → %s', (path, mode) => {
    expect(editorModeFor(path)).toBe(mode);
  });
});

describe('buildCommandGuess', () => {
  it.each([
    [['main.py', 'package.json'], 'npm install && npm run build'],
    [['Cargo.toml', 'main.py'], 'cargo build'],
    [['build.gradle.kts'], './gradlew build'],
    [['pom.xml', 'build.gradle'], './gradlew build'],
    [['POM.XML'], 'mvn package'],
    [['Main.py'], 'python3 main.py'],
    [['index.html', 'README.md'], null],
    [[], null],
  ])('%j → %j', (names, command) => {
    expect(buildCommandGuess(entries(...names))).toBe(command);
  });

  it('looks at names, not at paths below the top level', () => {
    expect(buildCommandGuess([{ name: 'web', path: 'web', dir: true }])).toBeNull();
  });
});

describe('versionLabel', () => {
  it.each([
    ['2025-01-02_13-45-07.123', '2025-01-02 13:45:07.123'],
    ['2025-01-02_13-45-07.123-001', '2025-01-02 13:45:07.123-001'],
    ['2025-01-02_13-45-07', '2025-01-02_13-45-07'],
    ['2025-01-02 13:45:07.123', '2025-01-02 13:45:07.123'],
    ['backup_1', 'backup_1'],
    ['2025-01-02_13-45-07.123-x', '2025-01-02_13-45-07.123-x'],
    ['', ''],
  ])('%j shows as %j', (name, label) => {
    expect(versionLabel(name)).toBe(label);
  });
});

describe('terminal text', () => {
  it.each([
    [{ stdout: 'ok\n', stderr: '', code: 0 }, '\n> ls\nok\n\n[код выхода 0]\n'],
    [{ stdout: '', stderr: 'boom', code: 1 }, '\n> ls\n\nboom\n[код выхода 1]\n'],
    [{ stdout: 'a', stderr: 'b', code: null }, '\n> ls\na\nb\n[код выхода ?]\n'],
  ])('a run that gave %j', (result, text) => {
    expect(withResult(withCommand('', 'ls'), result)).toBe(text);
  });

  it('a command that could not run leaves its error', () => {
    expect(withError(withCommand('before', 'x'), 'Команда выполнялась дольше 5 минут')).toBe(
      'before\n> x\nКоманда выполнялась дольше 5 минут\n',
    );
  });
});

describe('paths', () => {
  it.each([
    ['a.js', 'a.js'],
    ['./a.js', 'a.js'],
    ['.//src//a.js', 'src/a.js'],
    ['src\\lib\\a.js', 'src/lib/a.js'],
    ['.\\a.js', 'a.js'],
    ['./././a.js', 'a.js'],
    ['../a.js', '../a.js'],
    ['.hidden/a', '.hidden/a'],
  ])('a written %j matches the tab %j', (written, tab) => {
    expect(normalizeProjectPath(written)).toBe(tab);
  });

  it.each([
    ['/home/u/site', 'site'],
    ['/home/u/site/', 'site'],
    ['C:\\Users\\u\\game', 'game'],
    ['/', ''],
  ])('the folder %j is named %j', (path, name) => {
    expect(folderName(path)).toBe(name);
  });

  it('the preview loads index.html below the folder, afresh on each reload', () => {
    expect(previewTarget('/home/u/site')).toBe('/home/u/site/index.html');
    expect(previewTarget('/home/u/site/')).toBe('/home/u/site/index.html');
    expect(withFreshTime('norvala-file://localhost/s/index.html', 5)).toBe('norvala-file://localhost/s/index.html?t=5');
    expect(withFreshTime('norvala-file://localhost/s/index.html?t=5', 9)).toBe('norvala-file://localhost/s/index.html?t=9');
  });

  it('the commit line starts a repository only where the listing shows none', () => {
    expect(commitLine('fix', entries('a.js'))).toBe("git init && git add -A && git commit -m 'fix'");
    expect(commitLine('fix', entries('.git'))).toBe("git add -A && git commit -m 'fix'");
  });
});
