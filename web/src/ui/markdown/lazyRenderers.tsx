// The Markdown renderer and its highlighter are a third of the pages' script; the first layout
// shows no model output, so they load as their own chunk once the window has painted (or as soon
// as a message needs them). Until the chunk is there, a message shows as plain text.
import { lazy, memo, Suspense } from 'react';
import type { SaveCode } from './CodeBlock';

type RendererProps = { text: string; onSave?: SaveCode };
type RendererModule = typeof import('./MessageRenderer');

let loading: Promise<RendererModule> | null = null;
// Once the chunk is in, messages render with it directly: a lazy component would still suspend
// on its first use, and a chat opened then would draw every row twice.
let loaded: RendererModule | null = null;

/** Starts loading the renderer's chunk; later calls share the first. */
export function preloadMarkdown(): Promise<RendererModule> {
  loading ??= import('./MessageRenderer').then((module) => (loaded = module));
  return loading;
}

// The script engine compiles the parser's and the highlighter's code to fast machine code only
// once it has run a few times: after a single pass the first chat opened still took twice as long.
const WARM_UP_PASSES = 3;

/** Loads the renderer and runs it on a small sample a few times, for a window that has nothing
 * else to do: the first message it shows then meets code already compiled. */
export async function prepareMarkdown(): Promise<void> {
  const module = await preloadMarkdown();
  for (let pass = 0; pass < WARM_UP_PASSES; pass++) {
    module.warmUpMarkdown();
    // Each pass is a task of its own, so input that comes meanwhile is not held up.
    await new Promise((resolve) => setTimeout(resolve, 0));
  }
}

const LoadedMessage = lazy(() => preloadMarkdown().then((module) => ({ default: module.MessageRenderer })));
const LoadedStreaming = lazy(() => preloadMarkdown().then((module) => ({ default: module.StreamingRenderer })));

const PlainText = (props: { text: string }) => <div className="md-plain">{props.text}</div>;

export const MessageRenderer = memo(function MessageRenderer(props: RendererProps) {
  if (loaded) return <loaded.MessageRenderer {...props} />;
  return (
    <Suspense fallback={<PlainText text={props.text} />}>
      <LoadedMessage {...props} />
    </Suspense>
  );
});

/** A text that grows while it streams: each finished block keeps its rendering, so only the last
 * block is parsed again as text arrives. */
export const StreamingRenderer = memo(function StreamingRenderer(props: RendererProps) {
  if (loaded) return <loaded.StreamingRenderer {...props} />;
  return (
    <Suspense fallback={<PlainText text={props.text} />}>
      <LoadedStreaming {...props} />
    </Suspense>
  );
});
