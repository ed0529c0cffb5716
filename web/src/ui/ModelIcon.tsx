// The glyph of a model family, orchestrator system or module, drawn in a 24 × 24 box with strokes
// in the current colour.
import type { ReactNode } from 'react';

const glyphs: Record<string, ReactNode> = {
  core: (
    <>
      <rect x="6" y="6" width="12" height="12" rx="2" />
      <rect x="9.5" y="9.5" width="5" height="5" rx="1" />
      <path d="M9 2v4M15 2v4M9 18v4M15 18v4M2 9h4M2 15h4M18 9h4M18 15h4" />
    </>
  ),
  fusion: (
    <>
      <rect x="2.5" y="6" width="10" height="10" rx="2" />
      <rect x="11.5" y="8" width="10" height="10" rx="2" />
      <path d="M11.5 11h1M11.5 13h1" />
      <path d="M5 3v3M10 3v3M14 18v3M19 18v3" />
    </>
  ),
  singularity: (
    <>
      <circle cx="12" cy="12" r="3.2" fill="currentColor" stroke="none" />
      <ellipse cx="12" cy="12" rx="10" ry="4" />
      <ellipse cx="12" cy="12" rx="10" ry="4" transform="rotate(60 12 12)" />
      <ellipse cx="12" cy="12" rx="10" ry="4" transform="rotate(-60 12 12)" />
    </>
  ),
  bit: <rect x="8" y="8" width="8" height="8" rx="1.5" fill="currentColor" stroke="none" />,
  pulse: <path d="M2 12h5l2-6 4 12 2-6h7" />,
  logic: (
    <>
      <path d="M4 6h5a6 6 0 0 1 0 12H4z" />
      <path d="M15 12h5M1 9h3M1 15h3" />
      <circle cx="20.5" cy="12" r="1.5" />
    </>
  ),
  cluster: (
    <>
      <rect x="3" y="3" width="7" height="7" rx="1.5" />
      <rect x="14" y="3" width="7" height="7" rx="1.5" />
      <rect x="3" y="14" width="7" height="7" rx="1.5" />
      <rect x="14" y="14" width="7" height="7" rx="1.5" />
      <path d="M10 6.5h4M10 17.5h4M6.5 10v4M17.5 10v4" />
    </>
  ),
  script: <path d="M8 7l-5 5 5 5M16 7l5 5-5 5M14 4l-4 16" />,
  pixel: (
    <>
      <circle cx="12" cy="12" r="9" />
      <circle cx="12" cy="12" r="4" />
      <path d="M12 3l3.5 5.5M21 12l-6.5 1M12 21l-3.5-5.5M3 12l6.5-1" />
    </>
  ),
  render: (
    <>
      <path d="M12 2l9 5v10l-9 5-9-5V7z" />
      <path d="M12 2v20M3 7l9 5 9-5" />
    </>
  ),
  wave: <path d="M2 12h2M6 8v8M10 4v16M14 7v10M18 10v4M22 12h0" />,
  kernel: (
    <>
      <rect x="5" y="4" width="14" height="16" rx="2" />
      <path d="M1 8h4M1 12h4M1 16h4M19 8h4M19 12h4M19 16h4" />
      <circle cx="9" cy="8" r="1" fill="currentColor" />
    </>
  ),
  cache: (
    <>
      <rect x="2" y="7" width="20" height="10" rx="1.5" />
      <path d="M6 10v4M10 10v4M14 10v4M18 10v4M5 17v3M9 17v3M15 17v3M19 17v3" />
    </>
  ),
  mesh: (
    <>
      <path d="M3 8l9-5 9 5v8l-9 5-9-5z" />
      <path d="M3 8l9 4 9-4M12 12v9M3 16l9-4 9 4M12 3v9" />
    </>
  ),
  motion: <path d="M3 7h10M6 12h14M2 17h9M16 7h5M14 17h3" />,
  audio: <path d="M4 20V10M9 20V4M14 20v-7M19 20V8M2 20h20" />,
  auto: <path d="M12 2l2.2 6.8L21 11l-6.8 2.2L12 20l-2.2-6.8L3 11l6.8-2.2z" />,
};

export interface ModelIconProps {
  id: string;
  size?: number;
  glow?: boolean;
  active?: boolean;
}

export function ModelIcon({ id, size = 22, glow = false, active = false }: ModelIconProps) {
  const classes = ['model-icon'];
  if (glow) classes.push('glow');
  if (active) classes.push('active');
  if (id === 'singularity') classes.push('sing');
  const box = size + 14;
  return (
    <div className={classes.join(' ')} style={{ width: box, height: box }}>
      <svg
        width={size}
        height={size}
        viewBox="0 0 24 24"
        fill="none"
        stroke="currentColor"
        strokeWidth={1.7}
        strokeLinecap="round"
        strokeLinejoin="round"
      >
        {glyphs[id] ?? null}
      </svg>
    </div>
  );
}
