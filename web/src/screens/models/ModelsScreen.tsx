import { lookupText } from '../../i18n';
import { LearningCard } from './LearningCard';

export function ModelsScreen() {
  return (
    <div className="view">
      <h1>{lookupText('models')}</h1>
      <LearningCard />
    </div>
  );
}
