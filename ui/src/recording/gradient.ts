// The gradient that gives each recording its picture: a 3 x 3 mesh of points with one colour
// each. The gradient for an id is deterministic (same id, same picture, on every platform).

export interface Point {
  x: number;
  y: number;
}

export type ThemeName = 'Analogous' | 'Triadic' | 'Sunset' | 'Ocean' | 'Galaxy';
export type PatternName = 'Organic Flow' | 'Dramatic' | 'Random' | 'Unknown';

export interface GradientData {
  vertices: Point[];
  /** 0xAARRGGBB, alpha always 255 */
  colors: number[];
  themeName: ThemeName;
  patternName: PatternName;
}

type Pattern = 'organic' | 'dramatic' | 'random';

const PATTERNS: Pattern[] = ['organic', 'dramatic', 'random'];
const THEMES: ThemeName[] = ['Analogous', 'Triadic', 'Sunset', 'Ocean', 'Galaxy'];
const PATTERN_NAMES: Record<Pattern, PatternName> = { organic: 'Organic Flow', dramatic: 'Dramatic', random: 'Random' };

interface Draws {
  next(): number;
}

class Generator {
  constructor(private readonly source: Draws) {}
  next(): number {
    return this.source.next();
  }
  range(a: number, b: number): number {
    return a + (b - a) * this.next();
  }
  /** An index below n. The deterministic source can yield exactly 1.0; that draw maps to n - 1. */
  int(n: number): number {
    if (n <= 0) return 0;
    return Math.min(Math.floor(this.next() * n), n - 1);
  }
}

/** Java-style string hash of the trimmed id, as an unsigned seed. */
export function gradientSeed(id: string): number {
  const text = id.trim() || 'velkin';
  let h = 0;
  for (let i = 0; i < text.length; i++) h = (Math.imul(h, 31) + text.charCodeAt(i)) | 0;
  const seed = h >>> 0;
  return seed === 0 ? 2654435761 : seed;
}

/** Linear congruential source: next() = state / (2^32 - 1), in [0, 1]. */
export function lcgSource(seed: number): Draws {
  let state = seed >>> 0 || 3735928559;
  return {
    next() {
      state = (1664525 * state + 1013904223) % 4294967296;
      return state / 4294967295;
    },
  };
}

export function hslToArgb(hue: number, saturation: number, lightness: number): number {
  const c = (1 - Math.abs(2 * lightness - 1)) * saturation;
  const hp = (((hue % 360) + 360) % 360) / 60;
  const x = c * (1 - Math.abs((hp % 2) - 1));
  let r = 0;
  let g = 0;
  let b = 0;
  if (hp < 1) [r, g, b] = [c, x, 0];
  else if (hp < 2) [r, g, b] = [x, c, 0];
  else if (hp < 3) [r, g, b] = [0, c, x];
  else if (hp < 4) [r, g, b] = [0, x, c];
  else if (hp < 5) [r, g, b] = [x, 0, c];
  else [r, g, b] = [c, 0, x];
  const m = lightness - c / 2;
  const channel = (v: number) => Math.min(255, Math.max(0, Math.round((v + m) * 255)));
  return ((255 << 24) | (channel(r) << 16) | (channel(g) << 8) | channel(b)) >>> 0;
}

function baseVertex(r: number, c: number): Point {
  let x: number;
  if (c === 0) x = r === 0 ? -0.06 : 0;
  else if (c === 1) x = 0.5;
  else x = r === 0 ? 1.3 : r === 1 ? 1.1 : 1;
  const y = r === 0 ? -0.08 : r === 1 ? 0.5 : 1;
  return { x, y };
}

function vertices(pattern: Pattern, gen: Generator): Point[] {
  const out: Point[] = [];
  for (let r = 0; r < 3; r++) {
    for (let c = 0; c < 3; c++) {
      const p = baseVertex(r, c);
      if (r === 1 && c === 1) {
        if (pattern === 'organic') {
          p.x += Math.sin(((r + c) * Math.PI) / 1.5) * 0.12;
          p.y += Math.cos(((r - c) * Math.PI) / 1.5) * 0.12;
        } else {
          const amount = pattern === 'dramatic' ? 0.12 : 0.15;
          p.x += (gen.next() - 0.5) * amount;
          p.y += (gen.next() - 0.5) * amount;
        }
      }
      out.push(p);
    }
  }
  return out;
}

function colors(theme: ThemeName, gen: Generator): number[] {
  const out: number[] = [];
  switch (theme) {
    case 'Analogous': {
      const h0 = gen.range(0, 360);
      const spread = 25 + gen.range(0, 20);
      for (let i = 0; i < 9; i++) {
        const hue = (h0 + (i * spread) / 8 + 360) % 360;
        const s = 0.5 + gen.range(0, 0.4);
        const l = 0.5 + gen.range(0, 0.4);
        out.push(hslToArgb(hue, s, l));
      }
      break;
    }
    case 'Triadic': {
      const h0 = gen.range(0, 360);
      const bases = [h0, (h0 + 120) % 360, (h0 + 240) % 360];
      for (let i = 0; i < 9; i++) {
        const hue = (bases[i % 3] + (gen.next() - 0.5) * 15 + 360) % 360;
        const s = 0.45 + gen.range(0, 0.4);
        const l = 0.5 + gen.range(0, 0.4);
        out.push(hslToArgb(hue, s, l));
      }
      break;
    }
    default: {
      const table: Record<'Sunset' | 'Ocean' | 'Galaxy', { hues: number[]; s: [number, number]; l: [number, number] }> = {
        Sunset: { hues: [15, 30, 45, 300, 320, 340], s: [0.7, 0.2], l: [0.5, 0.4] },
        Ocean: { hues: [180, 195, 210, 225, 240, 255], s: [0.6, 0.3], l: [0.5, 0.4] },
        Galaxy: { hues: [240, 260, 280, 300, 320], s: [0.6, 0.3], l: [0.4, 0.5] },
      };
      const t = table[theme];
      for (let i = 0; i < 9; i++) {
        const hue = t.hues[gen.int(t.hues.length)];
        const s = t.s[0] + gen.range(0, t.s[1]);
        const l = t.l[0] + gen.range(0, t.l[1]);
        out.push(hslToArgb(hue, s, l));
      }
    }
  }
  return out;
}

function build(gen: Generator): GradientData {
  const pattern = PATTERNS[gen.int(3)];
  const theme = THEMES[gen.int(5)];
  return {
    vertices: vertices(pattern, gen),
    colors: colors(theme, gen),
    themeName: theme,
    patternName: PATTERN_NAMES[pattern] ?? 'Unknown',
  };
}

export function gradientForId(id: string): GradientData {
  return build(new Generator(lcgSource(gradientSeed(id))));
}

export function randomGradient(random: () => number = Math.random): GradientData {
  return build(new Generator({ next: random }));
}
