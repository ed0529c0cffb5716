// A file open in an editor tab. Its texts are CodeMirror documents: an edit shares all but the
// changed part with the text it came from, so "modified?" is answered without flattening a large
// file on every keystroke.
import { Text } from '@codemirror/state';

export interface OpenFile {
  /** Relative to the project folder. */
  path: string;
  /** The editor's current content. */
  text: Text;
  /** The content last read from or written to disk. */
  saved: Text;
  /** The file's own line break, kept when it is written back. */
  lineBreak: string;
  /** Moves whenever `saved` is set, so that the editor starts again from the file's text. */
  revision: number;
}

let revisions = 0;

export function nextRevision(): number {
  return ++revisions;
}

export function fileFromDisk(path: string, content: string): OpenFile {
  const text = Text.of(content.split(/\r\n?|\n/));
  return { path, text, saved: text, lineBreak: content.includes('\r\n') ? '\r\n' : '\n', revision: nextRevision() };
}

/** The editor's content as the file holds it. */
export function contentOf(file: OpenFile): string {
  return file.text.sliceString(0, file.text.length, file.lineBreak);
}

export function isModified(file: OpenFile): boolean {
  return !file.text.eq(file.saved);
}
