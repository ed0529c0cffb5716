import { StandInView } from '../StandIn';

export function MemoryScreen() {
  return <StandInView view="memory" />;
}
