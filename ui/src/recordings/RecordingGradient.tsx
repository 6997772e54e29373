// A recording's picture: each of the mesh's nine colours glows from its point, over the colour
// of the centre point.
import type { GradientData } from '../recording/gradient';

function hex(argb: number): string {
  return `#${(argb & 0xffffff).toString(16).padStart(6, '0')}`;
}

const pct = (v: number) => `${Math.round(v * 1000) / 10}%`;

/** CSS background of a gradient: one radial glow per point, the centre colour beneath. */
export function gradientBackground(g: GradientData): string {
  const glows = g.vertices.map((p, i) => `radial-gradient(circle at ${pct(p.x)} ${pct(p.y)}, ${hex(g.colors[i])} 0%, ${hex(g.colors[i])}00 62%)`);
  return [...glows, hex(g.colors[4])].join(', ');
}

export function RecordingGradient({ gradient, size = 44 }: { gradient: GradientData; size?: number }) {
  return (
    <span
      className="rec-gradient"
      aria-hidden="true"
      data-theme={gradient.themeName}
      style={{ width: size, height: size, background: gradientBackground(gradient) }}
    />
  );
}
