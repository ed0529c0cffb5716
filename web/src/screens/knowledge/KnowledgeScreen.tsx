import { StandInView } from '../StandIn';

export function KnowledgeScreen() {
  return <StandInView view="knowledge" />;
}
