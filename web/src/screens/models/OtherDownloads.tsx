// Downloads of tags outside the catalog, each with its cancel button and progress.
import { cancel } from '../../api/ollama';
import { lookupText } from '../../i18n';
import { toastError } from '../../stores/app';
import { isCatalogTag } from './cardValues';
import { pullPercent, type PullMap } from './PullTracker';

export function OtherDownloads({ pulls }: { pulls: PullMap }) {
  const entries = Object.entries(pulls).filter(([tag]) => !isCatalogTag(tag));
  return (
    <>
      {entries.map(([tag, progress]) => (
        <div key={tag} className="card col other-download" data-tag={tag}>
          <div className="row">
            <b>{tag}</b>
            <span className="sub download-status">{progress.error || progress.status}</span>
            <div className="grow" />
            <button className="btn small cancel-download" onClick={() => void cancel('pull:' + tag).catch(toastError)}>
              {lookupText('cancel')}
            </button>
          </div>
          {(progress.total ?? 0) > 0 ? (
            <div className="progress">
              <div style={{ width: `${pullPercent(progress, 0)}%` }} />
            </div>
          ) : null}
        </div>
      ))}
    </>
  );
}
