// The families run by built-in engines: the in-page scene, motion and sound engines, and the
// image engine, which lives in the studio.
import { useEffect, useState } from 'react';
import { renderStatus } from '../../api/engines';
import type { RenderStatus } from '../../api/types';
import { pickText } from '../../i18n';
import type { ModelFamily } from '../../models/catalog';
import { setView } from '../../stores/app';
import { ModelIcon } from '../../ui/ModelIcon';
import { modelsText } from './texts';

export function EngineCard({ family }: { family: ModelFamily }) {
  const [status, setStatus] = useState<RenderStatus | null>(null);
  const own = family.engine === 'own';

  useEffect(() => {
    if (own) return;
    let live = true;
    renderStatus().then(
      (reply) => {
        if (live) setStatus(reply);
      },
      () => {},
    );
    return () => {
      live = false;
    };
  }, [own]);

  const imageModels = status?.models ?? [];
  const installed = own || (status?.engine === true && imageModels.length > 0);

  return (
    <div className={`card lm-card engine-card${installed ? ' installed' : ''}`} data-family={family.id}>
      <div className="lm-head">
        <ModelIcon id={family.id} glow={installed} />
        <div className="col" style={{ gap: 2 }}>
          <div className="row" style={{ gap: 6 }}>
            <span className="lm-name">{family.name}</span>
            <span className="lm-ver">{family.version}</span>
          </div>
          <div className="sub">{pickText(...family.desc)}</div>
        </div>
      </div>
      <div className="row badges" style={{ gap: 6 }}>
        {installed ? (
          <span className="badge ok installed-badge">
            {'✓ ' +
              (own
                ? modelsText('builtInEngine')
                : modelsText('installed'))}
          </span>
        ) : (
          <span className="badge installed-badge">{modelsText('notInstalled2')}</span>
        )}
        {family.formats.map((format) => (
          <span key={format} className="badge">
            {format}
          </span>
        ))}
      </div>
      <div className="lm-src">
        {own ? (
          <>
            <div>{modelsText('builtInNorvalaEngine')}</div>
            <div>
              {modelsText('needsAnyLanguageModel')}
            </div>
          </>
        ) : (
          <>
            {family.variants.map((variant) => (
              <div key={variant.tag}>{`${variant.label} · ${variant.sizeGb} ГБ · VRAM ${variant.vramGb}+ ГБ`}</div>
            ))}
            {imageModels.length > 0 ? (
              <div className="image-models">
                {modelsText('imageModelsInstalled')}:{' '}
                {imageModels.length}
              </div>
            ) : null}
          </>
        )}
      </div>
      <div className="row">
        <button className={`btn small open-studio${installed ? '' : ' primary'}`} onClick={() => setView('studio')}>
          {installed
            ? modelsText('openInRoZeraze')
            : modelsText('installInRoZeraze')}
        </button>
      </div>
    </div>
  );
}
