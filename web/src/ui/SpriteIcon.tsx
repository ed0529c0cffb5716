// An icon drawn from the page's sprite, with the attributes and classes a lucide icon has, so the
// stylesheet treats both alike.
import { spriteSymbolId, type SpriteIconName } from './spriteIcons';

export function SpriteIcon(props: {
  name: SpriteIconName;
  size?: number;
  strokeWidth?: number;
  fill?: string;
  className?: string;
}) {
  const size = props.size ?? 24;
  const className = `lucide lucide-${props.name}` + (props.className ? ' ' + props.className : '');
  return (
    <svg
      className={className}
      width={size}
      height={size}
      viewBox="0 0 24 24"
      fill={props.fill ?? 'none'}
      stroke="currentColor"
      strokeWidth={props.strokeWidth ?? 2}
      strokeLinecap="round"
      strokeLinejoin="round"
      aria-hidden="true"
    >
      <use href={'#' + spriteSymbolId(props.name)} />
    </svg>
  );
}
