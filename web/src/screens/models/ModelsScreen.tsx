import { StandInView } from '../StandIn';

export function ModelsScreen() {
  return <StandInView view="models" />;
}
