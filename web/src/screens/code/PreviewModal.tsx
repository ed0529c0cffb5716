// The project's own web page. It runs sandboxed in an opaque origin, served by the shell's
// local-file scheme, and the bridge answers no frame: the page reaches no command.
import { codeText } from './texts';
import { useEscape } from '../../ui/useEscape';

// Never allow-same-origin: the page keeps an opaque origin, with no access to another frame's.
const PREVIEW_SANDBOX = 'allow-scripts allow-forms allow-modals';

export function PreviewModal(props: { address: string; onReload: () => void; onClose: () => void }) {
  useEscape(true, props.onClose);
  return (
    <div
      className="modal-bg"
      onMouseDown={(event) => {
        if (event.target === event.currentTarget) props.onClose();
      }}
    >
      <div className="modal code-preview" role="dialog">
        <div className="code-preview-head">
          <h3>{codeText('preview')}</h3>
          <button className="btn small" onClick={props.onReload}>
            {codeText('reload')}
          </button>
          <button className="btn small" onClick={props.onClose}>
            {codeText('close')}
          </button>
        </div>
        <iframe className="code-preview-frame" title={codeText('preview')} sandbox={PREVIEW_SANDBOX} src={props.address} />
      </div>
    </div>
  );
}
