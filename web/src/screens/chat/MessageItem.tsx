// One message of the open chat: the user's question, or an answer with its reasoning, steps,
// tools, images, files and the meta line with its actions.
import { memo } from 'react';
import { addFeedback } from '../../api/data';
import { revealInFolder } from '../../api/shared';
import type { MessageRow } from '../../api/types';
import { lookupText } from '../../i18n';
import { autoLearn } from '../../models/learner';
import { showToast, toastError } from '../../stores/app';
import type { PipelineStep } from '../../stores/pipeline';
import { useSettings } from '../../stores/settings';
import { MessageRenderer } from '../../ui/markdown';
import { speakText } from '../../voice';
import { askText } from '../../windows/main/dialogStore';
import { SpriteIcon } from '../../ui/SpriteIcon';
import { MessageImage } from './MessageImage';
import { metaLine, shownUserContent } from './messageLogic';
import { PipelineChips } from './PipelineChips';
import { saveCode } from './saveCode';
import { ToolChips } from './ToolChips';
import { CopyButton } from '../../ui/CopyButton';
import { chatText } from './texts';

export interface MessageItemProps {
  message: MessageRow;
  isLast: boolean;
  onRegenerate: () => void;
  onDelete: (id: number) => void;
  onRated: () => void;
}

interface MetaPipeline {
  system: string;
  mode?: string;
  steps: PipelineStep[];
}

function metaPipeline(value: unknown): MetaPipeline | null {
  const pipeline = value as MetaPipeline | null | undefined;
  return pipeline && Array.isArray(pipeline.steps) ? pipeline : null;
}

async function rate(message: MessageRow, rating: 1 | -1, onRated: () => void): Promise<void> {
  let comment = '';
  if (rating === -1) {
    comment =
      (await askText(
        chatText('whatWasWrongHow'),
        '',
      )) ?? '';
  }
  await addFeedback(message.id, rating, comment).catch(toastError);
  onRated();
  if (message.meta?.model) await autoLearn(message.meta.model, (text) => showToast(text));
}

export const MessageItem = memo(function MessageItem({ message, isLast, onRegenerate, onDelete, onRated }: MessageItemProps) {
  const settings = useSettings();
  if (message.role === 'user') {
    return (
      <div className="msg user">
        <div className="col">
          {message.images.length > 0 && (
            <div className="msg-images">
              {message.images.map((path) => (
                <MessageImage key={path} path={path} big={false} />
              ))}
            </div>
          )}
          <div className="bubble">{shownUserContent(message.content)}</div>
        </div>
      </div>
    );
  }

  const meta = message.meta;
  const pipeline = metaPipeline(meta?.pipeline);
  const files = Array.isArray(meta?.files) ? (meta.files as string[]) : [];
  return (
    <div className="msg assistant">
      <div className="avatar">✦</div>
      <div className="bubble">
        {message.thinking && (
          <details className="think">
            <summary>{lookupText('thinking')}</summary>
            {message.thinking}
          </details>
        )}
        {pipeline && pipeline.steps.length > 1 && (
          <PipelineChips steps={pipeline.steps} system={pipeline.system} mode={pipeline.mode} live={false} />
        )}
        {meta?.tools && meta.tools.length > 0 && <ToolChips tools={meta.tools} />}
        {message.images.length > 0 && (
          <div className="msg-images">
            {message.images.map((path) => (
              <MessageImage key={path} path={path} big />
            ))}
          </div>
        )}
        <MessageRenderer text={message.content} onSave={saveCode} />
        {files.map((path) => (
          <button key={path} className="btn small" onClick={() => revealInFolder(path).catch(toastError)}>
            {chatText('showFile')}
          </button>
        ))}
        <div className="meta">
          <CopyButton className="copy-message" text={() => message.content} labelled={false} iconSize={13} />
          <button
            className={meta?.rating === 1 ? 'rate-good ok' : 'rate-good'}
            title={chatText('goodAnswer')}
            onClick={() => void rate(message, 1, onRated)}
          >
            <SpriteIcon name="thumbs-up" size={13} />
          </button>
          <button
            className={meta?.rating === -1 ? 'rate-bad bad' : 'rate-bad'}
            title={chatText('badAnswerTheModel')}
            onClick={() => void rate(message, -1, onRated)}
          >
            <SpriteIcon name="thumbs-down" size={13} />
          </button>
          <button title={lookupText('speak')} onClick={() => void speakText(message.content).catch(() => {})}>
            <SpriteIcon name="volume-2" size={13} />
          </button>
          {isLast && (
            <button className="regenerate" title={chatText('regenerate')} onClick={onRegenerate}>
              <SpriteIcon name="rotate-ccw" size={13} />
            </button>
          )}
          <button className="delete" title={lookupText('delete')} onClick={() => onDelete(message.id)}>
            <SpriteIcon name="trash" size={13} />
          </button>
          <span className="meta-text">{metaLine(meta, settings)}</span>
        </div>
      </div>
    </div>
  );
});
