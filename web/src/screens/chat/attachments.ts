// Files the composer holds until a message goes out, and the text they add to it.
import { chatText } from './texts';

export type Attachment = { kind: 'image'; b64: string; name: string } | { kind: 'doc'; name: string; text: string };

export const ImageExtensions = ['png', 'jpg', 'jpeg', 'webp', 'gif', 'bmp'];

/** Only the open dialog's filter: any file that is not an image is read as a document. */
export const DocumentExtensions = [
  'pdf', 'docx', 'txt', 'md', 'csv', 'json', 'log', 'xml', 'html', 'py', 'js', 'ts', 'tsx', 'rs', 'cs', 'cpp',
  'c', 'h', 'java', 'go', 'php', 'rb', 'lua', 'sql', 'yml', 'yaml', 'ini', 'ps1', 'bat', 'sh',
];

export function fileName(path: string): string {
  return path.split(/[/\\]/).pop() ?? path;
}

/** The part after the name's last dot, in lower case; null when the name has no dot. */
export function fileExtension(name: string): string | null {
  const dot = name.lastIndexOf('.');
  return dot < 0 ? null : name.slice(dot + 1).toLowerCase();
}

// A name without a dot (a file called "png") is read as a document, not as an image.
export function attachmentKind(path: string): 'image' | 'doc' {
  const extension = fileExtension(fileName(path));
  return extension !== null && ImageExtensions.includes(extension) ? 'image' : 'doc';
}

export const CUT_MARK = '\n…[обрезано]';

export function documentLimit(numCtx: number): number {
  return Math.max(4000, 2 * numCtx);
}

export function cutDocument(text: string, numCtx: number): string {
  const limit = documentLimit(numCtx);
  return text.length > limit ? text.slice(0, limit) + CUT_MARK : text;
}

export function documentBlock(name: string, text: string, numCtx: number): string {
  const word = chatText('document');
  return `\n\n[${word}: ${name}]\n\`\`\`\n${cutDocument(text, numCtx)}\n\`\`\``;
}

export function imageDescriptionBlock(description: string): string {
  const title = chatText('imageDescriptionByNorvala');
  return `\n\n[${title}]\n${description}`;
}

/** The message a send puts out: the text, or the image question when there is none, followed by
 * every document's block. */
export function composeMessage(text: string, attachments: readonly Attachment[], numCtx: number): string {
  let message = text !== '' ? text : chatText('whatIsInThe');
  for (const attachment of attachments) {
    if (attachment.kind === 'doc') message += documentBlock(attachment.name, attachment.text, numCtx);
  }
  return message;
}
