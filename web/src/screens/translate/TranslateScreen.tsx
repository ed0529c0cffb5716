// Two panes: the source and its translation by the default model, streamed as it is written.
import { useState } from 'react';
import { complete } from '../../api/ollama';
import { lookupText } from '../../i18n';
import { toastError, useApp } from '../../stores/app';
import { defaultModelFor } from '../../models/defaultModel';
import { useSettings } from '../../stores/settings';
import { useEvent } from '../../ui/useEvent';
import { TranslateLanguages, defaultTranslateTarget, translatorPrompt } from './languages';
import { translateText } from './texts';
import { beginTranslation, withFinalText, withToken, type Translation } from './translation';
import { Select } from '../../ui/Select';
import { ArrowLeftRight } from 'lucide-react';
import { CopyButton } from '../../ui/CopyButton';

export function TranslateScreen() {
  const settings = useSettings();
  const models = useApp((app) => app.models);
  const [source, setSource] = useState('');
  const [target, setTarget] = useState(() => defaultTranslateTarget(String(settings.language)));
  const [translation, setTranslation] = useState<Translation>({ requestId: '', text: '' });
  const [working, setWorking] = useState(false);

  useEvent('complete-token', (token) => setTranslation((current) => withToken(current, token)));

  const translate = async () => {
    if (working || source.trim() === '') return;
    // The model the chat would answer with: the default one, else the installed chat model it picks.
    const model = defaultModelFor(settings, models);
    if (model === null) {
      toastError(lookupText('noModel'));
      return;
    }
    const started = beginTranslation(Date.now());
    setTranslation(started);
    setWorking(true);
    try {
      const text = await complete(started.requestId, model, translatorPrompt(target), source);
      setTranslation((current) => withFinalText(current, started.requestId, text));
    } catch (reason) {
      toastError(reason);
    } finally {
      setWorking(false);
    }
  };

  return (
    <div className="view translate-screen">
      <h1>{lookupText('translate')}</h1>
      <div className="sub">
        {translateText('selectionLine')} <b>Ctrl+Alt+T</b>.
      </div>
      <div className="row" style={{ marginBottom: 12 }}>
        <span className="label">{translateText('targetLabel')}</span>
        <Select className="translate-target" value={target} onChange={(picked) => setTarget(picked)}>
          {TranslateLanguages.map((name) => (
            <option key={name} value={name}>
              {name}
            </option>
          ))}
        </Select>
        <span className="grow" />
        <button className="btn primary translate-go" disabled={working || source.trim() === ''} onClick={translate}>
          {working ? '…' : <><ArrowLeftRight size={15} aria-hidden="true" />{lookupText('translate')}</>}
        </button>
      </div>
      <div className="grid translate-panes" style={{ gridTemplateColumns: 'repeat(auto-fit, minmax(300px, 1fr))' }}>
        <textarea
          className="translate-source"
          rows={16}
          placeholder={translateText('sourcePlaceholder')}
          value={source}
          onChange={(event) => setSource(event.target.value)}
        />
        <div className="col">
          <textarea className="translate-result" rows={16} readOnly value={translation.text} />
          <div className="row">
            <CopyButton className="btn small translate-copy" text={() => translation.text} />
          </div>
        </div>
      </div>
    </div>
  );
}
