// The Markdown renderer and its highlighter are a third of the pages' script; the first layout
// shows no model output, so they load as their own chunk once the window has painted (or as soon
// as a message needs them). Until the chunk is there, a message shows as plain text.
import { lazy, memo, Suspense } from 'react';
import type { SaveCode } from './CodeBlock';

type RendererProps = { text: string; onSave?: SaveCode };

let loading: Promise<typeof import('./MessageRenderer')> | null = null;

/** Starts loading the renderer's chunk; later calls share the first. */
export function preloadMarkdown(): Promise<typeof import('./MessageRenderer')> {
  loading ??= import('./MessageRenderer');
  return loading;
}

/** Loads the renderer and runs it once on a small sample, for a window that has nothing else to
 * do: the first message it shows then meets code already compiled. */
export async function prepareMarkdown(): Promise<void> {
  (await preloadMarkdown()).warmUpMarkdown();
}

const LoadedMessage = lazy(() => preloadMarkdown().then((module) => ({ default: module.MessageRenderer })));
const LoadedStreaming = lazy(() => preloadMarkdown().then((module) => ({ default: module.StreamingRenderer })));

const PlainText = (props: { text: string }) => <div className="md-plain">{props.text}</div>;

export const MessageRenderer = memo(function MessageRenderer(props: RendererProps) {
  return (
    <Suspense fallback={<PlainText text={props.text} />}>
      <LoadedMessage {...props} />
    </Suspense>
  );
});

/** A text that grows while it streams: each finished block keeps its rendering, so only the last
 * block is parsed again as text arrives. */
export const StreamingRenderer = memo(function StreamingRenderer(props: RendererProps) {
  return (
    <Suspense fallback={<PlainText text={props.text} />}>
      <LoadedStreaming {...props} />
    </Suspense>
  );
});
