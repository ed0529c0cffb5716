// Pieces the vision tabs share: the permission card and the answer card.
import { lookupText } from '../../i18n';
import { toastError } from '../../stores/app';
import { updateSettings, useSettings } from '../../stores/settings';
import { MessageRenderer } from '../../ui/markdown';
import { askConfirm } from '../../windows/main/dialogStore';
import type { VisionAnswer } from './useVisionAnswer';
import { visionText } from './texts';

export function PermissionCard(props: { settingKey: 'allow_screen' | 'allow_camera'; text: string }) {
  const settings = useSettings();
  if (settings[props.settingKey]) return null;
  const allow = async () => {
    if (!(await askConfirm(visionText('permissionTitle'), props.text))) return;
    updateSettings({ [props.settingKey]: true }).catch(toastError);
  };
  return (
    <div className="card row vision-permission" style={{ borderColor: 'var(--warn)', marginBottom: 10 }}>
      <span className="grow req">{props.text}</span>
      <button className="btn small primary" onClick={allow}>
        {lookupText('allow')}
      </button>
    </div>
  );
}

export function AnswerCard(props: { answer: VisionAnswer }) {
  const { text, busy } = props.answer;
  if (text === '' && !busy) return null;
  return (
    <div className="card bubble vision-answer">
      {text === '' ? <span className="cursor" /> : <MessageRenderer text={text} />}
    </div>
  );
}
