import { pickText } from '../../i18n';
import { StandIn } from '../StandIn';

export function CodeWorkspace() {
  return <StandIn title={pickText('Код', 'Код', 'Code')} />;
}
