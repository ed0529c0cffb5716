import { StandInView } from '../StandIn';

export function LibraryScreen() {
  return <StandInView view="library" />;
}
