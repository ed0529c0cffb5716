import { StandInView } from '../StandIn';

export function StudioScreen() {
  return <StandInView view="studio" />;
}
