// A unified diff drawn line by line, added and removed lines coloured.
import { diffLineClass } from './diffLines';

export function DiffBlock(props: { diff: string }) {
  return (
    <div className="out diff">
      {props.diff.split(/\r?\n/).map((line, index) => (
        <div key={index} className={diffLineClass(line)}>
          {line === '' ? ' ' : line}
        </div>
      ))}
    </div>
  );
}
