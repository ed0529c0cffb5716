import { StandInView } from '../StandIn';

export function SystemScreen() {
  return <StandInView view="system" />;
}
