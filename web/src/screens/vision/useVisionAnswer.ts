// One tab's streamed answer: each question gets its own request id, and only that request's
// tokens are shown. A failed question shows its error text in place of the answer.
import { useCallback, useRef, useState } from 'react';
import { cancel } from '../../api/ollama';
import { errorText } from '../../api/shared';
import { visionAsk } from '../../api/vision';
import { toastError } from '../../stores/app';
import { useEvent } from '../../ui/useEvent';
import { visionRequestId } from './visionLogic';

export interface VisionAnswer {
  text: string;
  busy: boolean;
  /** The full answer, or empty when the question failed. */
  ask(prompt: string, images: string[]): Promise<string>;
  stop(): void;
}

export function useVisionAnswer(): VisionAnswer {
  const [text, setText] = useState('');
  const [busy, setBusy] = useState(false);
  const request = useRef('');

  useEvent('complete-token', (token) => {
    if (token.req_id === request.current) setText((shown) => shown + token.content);
  });

  const ask = useCallback(async (prompt: string, images: string[]) => {
    const id = visionRequestId();
    request.current = id;
    setText('');
    setBusy(true);
    try {
      const full = await visionAsk(id, prompt, images, null);
      if (request.current === id) setText(full);
      return full;
    } catch (reason) {
      if (request.current === id) setText(errorText(reason));
      return '';
    } finally {
      if (request.current === id) setBusy(false);
    }
  }, []);

  const stop = useCallback(() => {
    cancel('complete:' + request.current).catch(toastError);
  }, []);

  return { text, busy, ask, stop };
}
