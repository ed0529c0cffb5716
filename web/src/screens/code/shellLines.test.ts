// @vitest-environment node
// The workspace's shell lines run under bash as the back end runs them, with a stand-in git first
// on PATH that records what it was given.
import { execFileSync } from 'node:child_process';
import { chmodSync, existsSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { commitLine, mkdirLine } from './workspaceLogic';

const HOSTILE = [
  "it's done",
  'fix $(touch x) now',
  'quote `touch y` back',
  "mix '$(touch z)' \"`touch w`\" \\n; touch v",
  '',
];

let folder: string;
let bin: string;

beforeEach(() => {
  folder = mkdtempSync(join(tmpdir(), 'codelines-'));
  bin = mkdtempSync(join(tmpdir(), 'codebin-'));
  // Each call of the stand-in writes its arguments, one per line, NUL-terminated.
  writeFileSync(join(bin, 'git'), '#!/bin/bash\nprintf "%s\\0" "$@" >> "$GIT_LOG"\nprintf "\\n" >> "$GIT_LOG"\n');
  chmodSync(join(bin, 'git'), 0o755);
});

afterEach(() => {
  rmSync(folder, { recursive: true, force: true });
  rmSync(bin, { recursive: true, force: true });
});

function runLine(line: string): void {
  execFileSync('bash', ['-c', line], {
    cwd: folder,
    stdio: ['ignore', 'pipe', 'pipe'],
    env: { PATH: `${bin}:/usr/bin:/bin`, GIT_LOG: join(bin, 'log') },
  });
}

describe('shell lines', () => {
  it.each(HOSTILE)('the commit message %j arrives unchanged and nothing else runs', (message) => {
    runLine(commitLine(message, []));
    const calls = readFileSync(join(bin, 'log'), 'utf8').split('\n').filter((call) => call !== '');
    expect(calls.map((call) => call.split('\0').slice(0, -1))).toEqual([['init'], ['add', '-A'], ['commit', '-m', message]]);
    expect(readdirSync(folder)).toEqual([]);
  });

  it.each(HOSTILE.filter((name) => name !== ''))('the folder %j is made as named, parents too', (name) => {
    runLine(mkdirLine(`deep/${name}`));
    expect(existsSync(join(folder, 'deep', name))).toBe(true);
    expect(readdirSync(folder)).toEqual(['deep']);
    expect(readdirSync(join(folder, 'deep'))).toEqual([name]);
  });

  it('a folder named like an option is still a folder', () => {
    runLine(mkdirLine('-v'));
    expect(readdirSync(folder)).toEqual(['-v']);
  });
});
