import { StandInView } from '../StandIn';

export function OperatorScreen() {
  return <StandInView view="operator" />;
}
