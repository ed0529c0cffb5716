// Runs before the highlighter: detection adds the language it guessed to an unlabelled fence's
// classes, and the code block's bar and file name must still name only what the author wrote.
import { fenceLanguage } from './codeLanguage';

/** The `pre` element's property that carries the fence's own language ("" for none). */
export const FENCE_LANGUAGE_PROPERTY = 'dataFenceLanguage';

interface HastNode {
  type: string;
  tagName?: string;
  properties?: Record<string, unknown>;
  children?: HastNode[];
}

function mark(node: HastNode): void {
  for (const child of node.children ?? []) {
    if (node.type === 'element' && node.tagName === 'pre' && child.type === 'element' && child.tagName === 'code') {
      const language = fenceLanguage(child.properties?.className as string[] | undefined);
      node.properties = { ...node.properties, [FENCE_LANGUAGE_PROPERTY]: language ?? '' };
    }
    mark(child);
  }
}

export function rehypeFenceLanguage() {
  return (tree: HastNode) => mark(tree);
}
