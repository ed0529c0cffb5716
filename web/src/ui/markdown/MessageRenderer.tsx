// Model output as GitHub-flavoured Markdown. Raw HTML stays text and react-markdown's own URL
// check keeps script links dead; links open outside the app.
import { memo, useRef, type ComponentProps, type ReactElement } from 'react';
import Markdown, { type Components } from 'react-markdown';
import rehypeHighlight from 'rehype-highlight';
import remarkGfm from 'remark-gfm';
import { CodeBlock, type SaveCode } from './CodeBlock';
import { splitBlocks, type BlockSplit } from './markdownBlocks';
import { FENCE_LANGUAGE_PROPERTY, rehypeFenceLanguage } from './rehypeFenceLanguage';

type PluginData = Record<string, unknown[] | undefined>;

// remark-gfm builds its parser extensions anew each time a processor takes it up, and
// react-markdown makes a processor on every render: for a streaming answer that was a third of
// its parsing. They hold no state of a parse, so they are built once and every processor gets
// the same ones.
const gfmData: PluginData = {};
(remarkGfm as (this: { data(): PluginData }) => void).call({ data: () => gfmData });
function remarkSharedGfm(this: { data(): PluginData }) {
  const data = this.data();
  for (const [key, extensions] of Object.entries(gfmData)) data[key] = [...(data[key] ?? []), ...(extensions ?? [])];
}
const remarkPlugins = [remarkSharedGfm] as ComponentProps<typeof Markdown>['remarkPlugins'];
// The highlighter registers its languages when it is set up; react-markdown sets its plugins up
// on every render, so every render shares this one.
const highlight = rehypeHighlight({ detect: true });
const rehypeSharedHighlight = () => highlight;
const rehypePlugins = [rehypeFenceLanguage, rehypeSharedHighlight] as ComponentProps<typeof Markdown>['rehypePlugins'];

function components(onSave: SaveCode | undefined): Components {
  return {
    a: ({ node: _node, ...props }) => <a {...props} target="_blank" rel="noreferrer" />,
    pre: ({ node, children }) => {
      const language = String(node?.properties?.[FENCE_LANGUAGE_PROPERTY] ?? '');
      return (
        <CodeBlock language={language === '' ? null : language} onSave={onSave}>
          {children}
        </CodeBlock>
      );
    },
  };
}

/** The components of one save action, and the renderings made with them. */
interface RenderSet {
  components: Components;
  finished: Map<string, ReactElement>;
}

const withSave = new Map<SaveCode | undefined, RenderSet>();

function renderSetFor(onSave: SaveCode | undefined): RenderSet {
  let found = withSave.get(onSave);
  if (!found) {
    found = { components: components(onSave), finished: new Map() };
    withSave.set(onSave, found);
  }
  return found;
}

function render(text: string, set: RenderSet): ReactElement {
  return Markdown({ children: text, remarkPlugins, rehypePlugins, components: set.components });
}

// A stored message's text never changes, so its rendering is kept: a row scrolled back into view
// or a chat opened again is not parsed and highlighted anew. The oldest go first.
const FINISHED_KEPT = 400;

function renderFinished(text: string, set: RenderSet): ReactElement {
  const kept = set.finished.get(text);
  if (kept) {
    set.finished.delete(text);
    set.finished.set(text, kept);
    return kept;
  }
  const made = render(text, set);
  set.finished.set(text, made);
  if (set.finished.size > FINISHED_KEPT) set.finished.delete(set.finished.keys().next().value!);
  return made;
}

/** A finished text: a stored message, or a block of a streaming answer that is complete. */
export const MessageRenderer = memo(function MessageRenderer(props: { text: string; onSave?: SaveCode }) {
  return renderFinished(props.text, renderSetFor(props.onSave));
});

/** The last block of a streaming answer, which changes with every token: never kept. */
const GrowingBlock = memo(function GrowingBlock(props: { text: string; onSave?: SaveCode }) {
  return render(props.text, renderSetFor(props.onSave));
});

// Parsing, the plugins and the highlighter's grammars are compiled on their first use; one small
// sample with a code block, run while the window is idle, spares the first chat opened that cost.
const WARM_UP_SAMPLE = '# a\n\n**b** *c* `d` [e](https://example.org)\n\n- f\n\n| g | h |\n|---|---|\n| 1 | 2 |\n\n```js\nconst i = 1;\n```\n\n```\nj = 2\n```\n';

export function warmUpMarkdown(): void {
  render(WARM_UP_SAMPLE, renderSetFor(undefined));
}

// Finished blocks are drawn in groups: on each drawing of a long answer React compares a few groups
// instead of every block, and the browser skips the groups out of view as a whole.
const BLOCKS_PER_GROUP = 32;

const sameBlocks = (a: readonly string[], b: readonly string[]) => a.length === b.length && a.every((block, index) => block === b[index]);

const FinishedBlocks = memo(
  function FinishedBlocks(props: { blocks: string[]; onSave?: SaveCode }) {
    return (
      <div className="md-group">
        {props.blocks.map((block, index) => (
          <div className="md-block" key={index}>
            <MessageRenderer text={block} onSave={props.onSave} />
          </div>
        ))}
      </div>
    );
  },
  (before, after) => before.onSave === after.onSave && sameBlocks(before.blocks, after.blocks),
);

/** A text that grows while it streams: each finished block keeps its rendering, so only the last
 * block is parsed again as text arrives. */
export const StreamingRenderer = memo(function StreamingRenderer(props: { text: string; onSave?: SaveCode }) {
  const split = useRef<BlockSplit | null>(null);
  split.current = splitBlocks(props.text, split.current);
  const blocks = split.current.blocks;
  const growing = blocks.length - 1;
  const groups = [];
  for (let start = 0; start < growing; start += BLOCKS_PER_GROUP) {
    const group = blocks.slice(start, Math.min(start + BLOCKS_PER_GROUP, growing));
    groups.push(<FinishedBlocks key={start} blocks={group} onSave={props.onSave} />);
  }
  return (
    <>
      {groups}
      <div className="md-block" key="growing">
        <GrowingBlock text={blocks[growing]} onSave={props.onSave} />
      </div>
    </>
  );
});
