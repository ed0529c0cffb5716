// Model output as GitHub-flavoured Markdown. Raw HTML stays text and react-markdown's own URL
// check keeps script links dead; links open outside the app.
import { memo, type ComponentProps } from 'react';
import Markdown, { type Components } from 'react-markdown';
import rehypeHighlight from 'rehype-highlight';
import remarkGfm from 'remark-gfm';
import { CodeBlock, type SaveCode } from './CodeBlock';
import { markdownBlocks } from './markdownBlocks';
import { FENCE_LANGUAGE_PROPERTY, rehypeFenceLanguage } from './rehypeFenceLanguage';

const remarkPlugins = [remarkGfm];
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

const withSave = new Map<SaveCode | undefined, Components>();

function componentsFor(onSave: SaveCode | undefined): Components {
  let found = withSave.get(onSave);
  if (!found) {
    found = components(onSave);
    withSave.set(onSave, found);
  }
  return found;
}

export const MessageRenderer = memo(function MessageRenderer(props: { text: string; onSave?: SaveCode }) {
  return (
    <Markdown remarkPlugins={remarkPlugins} rehypePlugins={rehypePlugins} components={componentsFor(props.onSave)}>
      {props.text}
    </Markdown>
  );
});

/** A text that grows while it streams: each finished block keeps its rendering, so only the last
 * block is parsed again as text arrives. */
export const StreamingRenderer = memo(function StreamingRenderer(props: { text: string; onSave?: SaveCode }) {
  return (
    <>
      {markdownBlocks(props.text).map((block, index) => (
        <div className="md-block" key={index}>
          <MessageRenderer text={block} onSave={props.onSave} />
        </div>
      ))}
    </>
  );
});
