import { StandInView } from '../StandIn';

export function TranslateScreen() {
  return <StandInView view="translate" />;
}
