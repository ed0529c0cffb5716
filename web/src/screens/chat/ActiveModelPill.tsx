// Which model or system answers in this chat, and why.
import { useApp } from '../../stores/app';
import { useSettings } from '../../stores/settings';
import { useLiveAnswerPart } from '../../stores/stream';
import { isActive } from './liveParts';
import { ModelIcon } from '../../ui/ModelIcon';
import { pillValues } from './modelChoice';
import { useSessionValue } from './session';

export function ActiveModelPill() {
  const settings = useSettings();
  const installed = useApp((app) => app.models.length > 0);
  const chatId = useApp((app) => app.chatId);
  const streaming = useLiveAnswerPart(chatId, isActive);
  const hasMessages = useSessionValue((state) => state.messages.length > 0);
  const lastRoute = useSessionValue((state) => state.lastRoute);
  if (!installed) return null;
  const route = settings.system === 'manual' && (streaming || hasMessages) ? lastRoute : null;
  const pill = pillValues(settings, route);
  return (
    <div className="active-model-row">
      <span className="active-model" key={pill.name}>
        <ModelIcon id={pill.icon} size={16} active={streaming} />
        <b>{pill.name}</b>
        <span className="small">{pill.explanation}</span>
      </span>
    </div>
  );
}
