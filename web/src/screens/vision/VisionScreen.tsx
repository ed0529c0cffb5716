import { StandInView } from '../StandIn';

export function VisionScreen() {
  return <StandInView view="vision" />;
}
