// The saved versions of the current file, newest first.
import { versionLabel } from './workspaceLogic';
import { codeText } from './texts';

export interface VersionPanelProps {
  versions: readonly string[];
  onCompare: (version: string) => void;
  onRestore: (version: string) => void;
}

export function VersionPanel(props: VersionPanelProps) {
  return (
    <div className="code-versions">
      {props.versions.length === 0 && <div className="sub">{codeText('noVersions')}</div>}
      {props.versions.map((version) => (
        <div className="code-version" key={version}>
          <span>{versionLabel(version)}</span>
          <button className="btn small" onClick={() => props.onCompare(version)}>
            {codeText('compare')}
          </button>
          <button className="btn small" onClick={() => props.onRestore(version)}>
            {codeText('restore')}
          </button>
        </div>
      ))}
    </div>
  );
}
