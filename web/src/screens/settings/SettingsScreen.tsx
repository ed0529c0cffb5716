import { StandInView } from '../StandIn';

export function SettingsScreen() {
  return <StandInView view="settings" />;
}
