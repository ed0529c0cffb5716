// The families run by built-in engines: the in-page scene, motion and sound engines, and the
// image engine, which lives in the studio.
import { useEffect, useState } from 'react';
import { renderStatus } from '../../api/engines';
import type { RenderStatus } from '../../api/types';
import { pickText } from '../../i18n';
import type { ModelFamily } from '../../models/catalog';
import { setView } from '../../stores/app';
import { ModelIcon } from '../../ui/ModelIcon';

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
                ? pickText('Встроенный движок', 'Вбудований рушій', 'Built-in engine')
                : pickText('Установлена', 'Встановлена', 'Installed'))}
          </span>
        ) : (
          <span className="badge installed-badge">{pickText('Не установлена', 'Не встановлена', 'Not installed')}</span>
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
            <div>{pickText('Встроенный движок Norvala.', 'Вбудований рушій Norvala.', 'Built-in Norvala engine.')}</div>
            <div>
              {pickText(
                'Нужна любая языковая модель (лучше Script или Core).',
                'Потрібна будь-яка мовна модель (краще Script або Core).',
                'Needs any language model (Script or Core preferred).',
              )}
            </div>
          </>
        ) : (
          <>
            {family.variants.map((variant) => (
              <div key={variant.tag}>{`${variant.label} · ${variant.sizeGb} ГБ · VRAM ${variant.vramGb}+ ГБ`}</div>
            ))}
            {imageModels.length > 0 ? (
              <div className="image-models">
                {pickText('Установлено моделей изображений', 'Встановлено моделей зображень', 'Image models installed')}:{' '}
                {imageModels.length}
              </div>
            ) : null}
          </>
        )}
      </div>
      <div className="row">
        <button className={`btn small open-studio${installed ? '' : ' primary'}`} onClick={() => setView('studio')}>
          {installed
            ? pickText('Открыть в RO Zeraze', 'Відкрити в RO Zeraze', 'Open in RO Zeraze')
            : pickText('Установить в RO Zeraze', 'Встановити в RO Zeraze', 'Install in RO Zeraze')}
        </button>
      </div>
    </div>
  );
}
