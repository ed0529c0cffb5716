// The local knowledge base: the embedding model it needs, adding files with their indexing
// progress, the indexed files, and a test search.
import { Plus, Search } from 'lucide-react';
import { useEffect, useState } from 'react';
import { dialog } from '../../bridge';
import { kbAdd, kbRemove, kbSearch, kbSources } from '../../api/kb';
import type { KbHit, KbSource } from '../../api/types';
import { lookupText } from '../../i18n';
import { fileName } from '../chat/attachments';
import { pullModel } from '../models/pullModel';
import { refreshServer, showToast, toastError, useApp } from '../../stores/app';
import { useSettings } from '../../stores/settings';
import { useEvent } from '../../ui/useEvent';
import { DocsFilter, hasEmbeddingModel, progressReport, scorePercent } from './knowledgeLogic';
import { knowledgeText } from './texts';

function EmbeddingModelCard(props: { model: string }) {
  const [pulling, setPulling] = useState(false);
  const download = async () => {
    setPulling(true);
    await pullModel(props.model);
    // The model list is otherwise renewed only by the next server poll, so the card would linger.
    await refreshServer();
    setPulling(false);
  };
  return (
    <div className="card row embed-card" style={{ borderColor: 'var(--warn)', marginBottom: 14 }}>
      <span className="grow">{knowledgeText('needsCache')}</span>
      <button className="btn primary embed-download" disabled={pulling} onClick={() => void download()}>
        {lookupText('download')}
      </button>
    </div>
  );
}

function SourceCard(props: { source: KbSource; onRemove: () => void }) {
  return (
    <div className="card row kb-source">
      <span className="grow kb-path" style={{ wordBreak: 'break-all' }}>
        {props.source.source}
      </span>
      <span className="badge kb-chunks">{props.source.chunks}</span>
      <button className="btn small danger kb-remove" onClick={props.onRemove}>
        {lookupText('delete')}
      </button>
    </div>
  );
}

function HitCard(props: { hit: KbHit }) {
  return (
    <div className="card col kb-hit">
      <div className="sub kb-hit-line">{`${fileName(props.hit.source)} · ${scorePercent(props.hit.score)}`}</div>
      <div className="kb-hit-text" style={{ whiteSpace: 'pre-wrap', userSelect: 'text' }}>
        {props.hit.chunk}
      </div>
    </div>
  );
}

function TestSearch() {
  const [query, setQuery] = useState('');
  const [hits, setHits] = useState<KbHit[]>([]);
  const search = () => kbSearch(query).then(setHits, toastError);
  return (
    <>
      <h2>{knowledgeText('testSearch')}</h2>
      <div className="row kb-search">
        <input
          className="grow kb-query"
          value={query}
          onChange={(event) => setQuery(event.target.value)}
          onKeyDown={(event) => {
            if (event.key === 'Enter' && !event.nativeEvent.isComposing) void search();
          }}
        />
        <button className="btn kb-search-button" aria-label={knowledgeText('testSearch')} onClick={() => void search()}>
          <Search size={16} />
        </button>
      </div>
      <div className="col kb-hits" style={{ marginTop: 10 }}>
        {hits.map((hit, index) => (
          <HitCard key={index} hit={hit} />
        ))}
      </div>
    </>
  );
}

export function KnowledgeScreen() {
  const settings = useSettings();
  const models = useApp((app) => app.models);
  const [sources, setSources] = useState<KbSource[]>([]);
  const [progress, setProgress] = useState('');
  const [adding, setAdding] = useState(false);
  const embedModel = String(settings.embed_model);
  const modelPresent = hasEmbeddingModel(models, embedModel);

  // A failed load keeps the list as it was.
  const loadSources = () => kbSources().then(setSources, () => {});

  useEffect(() => {
    void loadSources();
  }, []);

  useEvent('kb-progress', (event) => {
    const report = progressReport(event);
    if ('error' in report) showToast(report.error, true);
    else setProgress(report.progress);
  });

  const addFiles = async () => {
    const chosen = await dialog().open({ filters: [DocsFilter], multiple: true });
    if (chosen == null) return;
    const paths = Array.isArray(chosen) ? chosen : [chosen];
    if (paths.length === 0) return;
    setAdding(true);
    setProgress('…');
    try {
      showToast(knowledgeText('chunksAdded') + (await kbAdd(paths)));
    } catch (reason) {
      toastError(reason);
    }
    setProgress('');
    setAdding(false);
    await loadSources();
  };

  const remove = (source: string) => kbRemove(source).then(loadSources, () => {});

  return (
    <div className="view knowledge-screen">
      <h1>{lookupText('knowledge')}</h1>
      <div className="sub" style={{ marginBottom: 14 }}>
        {knowledgeText('intro')}
      </div>
      {modelPresent ? null : <EmbeddingModelCard model={embedModel} />}
      <div className="row">
        <button className="btn primary kb-add" disabled={!modelPresent || adding} onClick={() => void addFiles()}>
          <Plus size={15} aria-hidden="true" />
          {knowledgeText('addFiles')}
        </button>
        <span className="sub kb-progress">{progress}</span>
      </div>
      <div className="col kb-sources" style={{ marginTop: 14 }}>
        {sources.length === 0 ? (
          <div className="empty">{knowledgeText('empty')}</div>
        ) : (
          sources.map((source) => (
            <SourceCard key={source.source} source={source} onRemove={() => void remove(source.source)} />
          ))
        )}
      </div>
      <TestSearch />
    </div>
  );
}
