import { lookupText } from '../../i18n';

export function ChatScreen() {
  return (
    <div className="main">
      <div className="hero">
        <div className="orb" />
        <h1>{lookupText('welcome')}</h1>
        <div className="sub">{lookupText('welcomeSub')}</div>
      </div>
    </div>
  );
}
