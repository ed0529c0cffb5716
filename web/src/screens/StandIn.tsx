// What a view shows until its screen is built: its heading.
import { lookupText } from '../i18n';

export function StandIn(props: { title: string }) {
  return (
    <div className="view">
      <h1>{props.title}</h1>
    </div>
  );
}

export function StandInView(props: { view: string }) {
  return <StandIn title={lookupText(props.view)} />;
}
