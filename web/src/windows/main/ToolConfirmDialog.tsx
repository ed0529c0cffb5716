// The back end's requests to let a tool act, shown one at a time in arrival order. Only the two
// buttons answer: the backdrop does not, and the page sets no time-out of its own (the back end
// counts a request unanswered for five minutes as refused).
import { useState } from 'react';
import { toolConfirm } from '../../api/tools';
import type { EventPayloads } from '../../api/events';
import { lookupText } from '../../i18n';
import { mainText } from './texts';
import { DiffBlock } from '../../ui/DiffBlock';
import { useEvent } from '../../ui/useEvent';
import { toolLabel } from './toolLabels';

type ToolRequest = EventPayloads['tool-confirm'];

export function ToolConfirmDialog() {
  const [queue, setQueue] = useState<ToolRequest[]>([]);
  useEvent('tool-confirm', (request) => setQueue((waiting) => [...waiting, request]));

  const request = queue[0];
  if (!request) return null;

  const answer = (approved: boolean) => {
    // The request leaves the queue whatever the reply; a failed answer is not shown.
    toolConfirm(request.id, approved).catch(() => {});
    setQueue((waiting) => waiting.slice(1));
  };

  const isDiff = request.tool === 'code_write';
  return (
    <div className="modal-bg">
      <div className={isDiff ? 'modal tool-confirm wide' : 'modal tool-confirm'} role="dialog">
        <h3>{lookupText('confirmTitle')}</h3>
        <span className="badge warn">{toolLabel(request.tool)}</span>
        {isDiff ? <DiffBlock diff={request.details} /> : <div className="out">{request.details}</div>}
        <div className="sub">
          {mainText('reviewToolAction')}
        </div>
        <div className="actions">
          <button className="btn" onClick={() => answer(false)}>
            {lookupText('deny')}
          </button>
          <button className="btn primary" onClick={() => answer(true)}>
            {lookupText('allow')}
          </button>
        </div>
      </div>
    </div>
  );
}
