// Model output as GitHub-flavoured Markdown. Raw HTML stays text and react-markdown's own URL
// check keeps script links dead; links open outside the app.
import { memo, type ComponentProps } from 'react';
import Markdown, { type Components } from 'react-markdown';
import rehypeHighlight from 'rehype-highlight';
import remarkGfm from 'remark-gfm';
import { CodeBlock, type SaveCode } from './CodeBlock';
import { FENCE_LANGUAGE_PROPERTY, rehypeFenceLanguage } from './rehypeFenceLanguage';

const remarkPlugins = [remarkGfm];
const rehypePlugins = [rehypeFenceLanguage, [rehypeHighlight, { detect: true }]] as ComponentProps<
  typeof Markdown
>['rehypePlugins'];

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

export const MessageRenderer = memo(function MessageRenderer(props: { text: string; onSave?: SaveCode }) {
  return (
    <Markdown remarkPlugins={remarkPlugins} rehypePlugins={rehypePlugins} components={components(props.onSave)}>
      {props.text}
    </Markdown>
  );
});
