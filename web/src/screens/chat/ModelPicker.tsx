// The composer's model picker: the orchestrator systems and every single model the user may
// choose; a choice is saved at once.
import { useState } from 'react';
import { lookupText } from '../../i18n';
import { setView, toastError, useApp } from '../../stores/app';
import { featureVisible, usePolicy } from '../../stores/policy';
import { updateSettings, useSettings } from '../../stores/settings';
import { ModelIcon } from '../../ui/ModelIcon';
import { pickerButton, pickerEntries, type PickerEntry } from './modelChoice';
import { ChevronDown } from 'lucide-react';
import { useEscape } from '../../ui/useEscape';

export function ModelPicker() {
  const settings = useSettings();
  usePolicy();
  const models = useApp((app) => app.models);
  const [open, setOpen] = useState(false);
  const face = pickerButton(settings);
  useEscape(open, () => setOpen(false));

  const choose = (entry: PickerEntry) => {
    setOpen(false);
    if (entry.choose) updateSettings(entry.choose).catch(toastError);
  };

  return (
    <div className="picker" onMouseLeave={() => setOpen(false)}>
      <button className="picker-btn" onClick={() => setOpen(!open)}>
        {face && <ModelIcon id={face.icon} size={16} />}
        <span>{face?.name || lookupText('noModel')}</span>
        <ChevronDown size={14} aria-hidden="true" />
      </button>
      {open && (
        <div className="picker-pop" style={{ bottom: '100%', right: 0 }}>
          {pickerEntries(settings, models, featureVisible).map((entry, index) => {
            if (entry.kind === 'group') {
              return (
                <div key={index} className="group-title">
                  {entry.name}
                </div>
              );
            }
            if (entry.kind === 'empty') {
              return (
                <div
                  key={index}
                  className="picker-item"
                  onClick={() => {
                    setOpen(false);
                    setView('models');
                  }}
                >
                  {lookupText('noModel')} →
                </div>
              );
            }
            return (
              <div
                key={index}
                className={entry.marked ? 'picker-item sel' : 'picker-item'}
                onClick={() => choose(entry)}
              >
                {entry.icon ? <ModelIcon id={entry.icon} size={20} /> : <span>◦</span>}
                <div className="col">
                  <b>{entry.name}</b>
                  {entry.sub && <span className="small">{entry.sub}</span>}
                </div>
              </div>
            );
          })}
        </div>
      )}
    </div>
  );
}
