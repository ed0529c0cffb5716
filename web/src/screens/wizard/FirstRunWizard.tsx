import { lookupText } from '../../i18n';

export function FirstRunWizard() {
  return (
    <div className="wizard">
      <div className="hero">
        <div className="orb" />
        <h1>{lookupText('welcome')}</h1>
        <div className="sub">{lookupText('welcomeSub')}</div>
      </div>
    </div>
  );
}
