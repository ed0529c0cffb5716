import { SPARK_HEIGHT, SPARK_WIDTH, sparklinePoints } from './samples';

/** A history of percentages as a line that keeps its width when the box stretches. */
export function Sparkline(props: { values: readonly number[] }) {
  return (
    <svg className="spark" viewBox={`0 0 ${SPARK_WIDTH} ${SPARK_HEIGHT}`} preserveAspectRatio="none">
      <polyline
        points={sparklinePoints(props.values)}
        fill="none"
        stroke="var(--accent)"
        strokeWidth={2}
        vectorEffect="non-scaling-stroke"
      />
    </svg>
  );
}
