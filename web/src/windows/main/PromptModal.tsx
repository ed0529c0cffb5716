// The modal text prompt or confirmation that `askText` and `askConfirm` wait on.
import { useState } from 'react';
import { lookupText } from '../../i18n';
import { useDialogRequest, type DialogRequest } from './dialogStore';
import { DiffBlock } from '../../ui/DiffBlock';
import { useEscape } from '../../ui/useEscape';

export function PromptModal() {
  const request = useDialogRequest();
  if (!request) return null;
  // A fresh form per request, so each starts from its own initial text.
  return <PromptForm key={request.id} request={request} />;
}

function PromptForm({ request }: { request: DialogRequest }) {
  const [text, setText] = useState(request.kind === 'text' ? request.value : '');

  const ok = () => (request.kind === 'text' ? request.answer(text) : request.answer(true));
  const no = () => (request.kind === 'text' ? request.answer(null) : request.answer(false));

  useEscape(true, no);

  let okClass = 'btn primary';
  let okLabel = lookupText('save');
  if (request.kind === 'confirm') {
    okClass = request.danger ? 'btn danger' : 'btn primary';
    okLabel = request.danger ? lookupText('delete') : 'OK';
  }

  return (
    <div
      className="modal-bg"
      onMouseDown={(event) => {
        if (event.target === event.currentTarget) no();
      }}
    >
      <div className="modal" role="dialog">
        <h3>{request.title}</h3>
        {request.kind === 'confirm' &&
          (request.diff ? <DiffBlock diff={request.text} /> : <div className="confirm-text">{request.text}</div>)}
        {request.kind === 'text' && request.multiline && (
          <textarea className="wide" rows={6} autoFocus value={text} onChange={(e) => setText(e.target.value)} />
        )}
        {request.kind === 'text' && !request.multiline && (
          <input
            className="wide"
            autoFocus
            value={text}
            onChange={(e) => setText(e.target.value)}
            onKeyDown={(e) => {
              if (e.key === 'Enter' && !e.nativeEvent.isComposing) ok();
            }}
          />
        )}
        <div className="actions">
          <button className="btn" onClick={no}>
            {lookupText('cancel')}
          </button>
          <button className={okClass} onClick={ok}>
            {okLabel}
          </button>
        </div>
      </div>
    </div>
  );
}
