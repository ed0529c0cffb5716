import type { ReactNode } from 'react';
import { toastError } from '../../stores/app';
import { updateSettings, useSettings } from '../../stores/settings';

/** A checkbox bound to one boolean settings key; a missing value shows as off. */
export function SettingSwitch(props: { settingKey: string; label: ReactNode; hint?: ReactNode }) {
  const settings = useSettings();
  return (
    <label className="switch setting-switch" data-key={props.settingKey}>
      <input
        type="checkbox"
        checked={settings[props.settingKey] === true}
        onChange={(event) => updateSettings({ [props.settingKey]: event.target.checked }).catch(toastError)}
      />
      <div>
        <div>{props.label}</div>
        {props.hint ? <div className="sub">{props.hint}</div> : null}
      </div>
    </label>
  );
}
