// A Markdown text cut into blocks at blank lines outside code fences, for streaming: every block
// but the last is finished and renders the same however much text follows.
const FENCE = /^ {0,3}(`{3,}|~{3,})/;

/** A text's blocks, and where the last one starts: text appended later can change only that one. */
export interface BlockSplit {
  text: string;
  blocks: string[];
  lastStart: number;
}

// Scans lines from `from`, which must start a block (no fence is open there).
function scan(text: string, from: number, blocks: string[]): number {
  let fence: string | null = null;
  let blockStart = -1;
  let blockEnd = -1;
  let lastStart = from;
  let lineStart = from;
  while (lineStart <= text.length) {
    const newline = text.indexOf('\n', lineStart);
    const lineEnd = newline < 0 ? text.length : newline;
    const line = text.slice(lineStart, lineEnd);
    const opener = FENCE.exec(line)?.[1];
    if (fence === null && opener) fence = opener;
    else if (fence !== null && opener && opener[0] === fence[0] && opener.length >= fence.length && line.trim() === opener) {
      fence = null;
    }
    if (fence === null && line.trim() === '') {
      if (blockStart >= 0) {
        blocks.push(text.slice(blockStart, blockEnd));
        lastStart = blockStart;
      }
      blockStart = -1;
    } else {
      if (blockStart < 0) blockStart = lineStart;
      blockEnd = lineEnd;
    }
    if (newline < 0) break;
    lineStart = newline + 1;
  }
  if (blockStart >= 0) {
    blocks.push(text.slice(blockStart, blockEnd));
    lastStart = blockStart;
  } else if (blocks.length === 0) {
    blocks.push('');
  }
  return lastStart;
}

/** The blocks of `text`, reusing the split of an earlier text it extends: only the earlier last
 * block is scanned again, so a growing answer costs per token what its tail costs. */
export function splitBlocks(text: string, earlier: BlockSplit | null = null): BlockSplit {
  if (earlier && text.startsWith(earlier.text) && earlier.text !== '') {
    const blocks = earlier.blocks.slice(0, -1);
    const lastStart = scan(text, earlier.lastStart, blocks);
    return { text, blocks, lastStart };
  }
  const blocks: string[] = [];
  const lastStart = scan(text, 0, blocks);
  return { text, blocks, lastStart };
}

export function markdownBlocks(text: string): string[] {
  return splitBlocks(text).blocks;
}
