import { describe, expect, it, vi } from 'vitest';
import { AudioFiles, AudioStore, NOT_DESKTOP_TEXT } from './audioStore';
import { gradientForId, gradientSeed, hslToArgb, randomGradient } from './gradient';
import { extensionForMediaType, uploadMediaType } from './mediaTypes';
import { defaultRecordingTitle, importedTitle } from './titles';

describe('gradient', () => {
  // Fixed once from this implementation (checked against an independent re-implementation);
  // stored recordings and the service keep these pictures, so they must never change.
  it.each([
    ['velkin', 'Triadic', 'Dramatic', { x: 0.5079436729261521, y: 0.5304792282661608 },
      [4282904435, 4289700340, 4293350697, 4286969009, 4290224871, 4292836701, 4286116506, 4288772327, 4292382303]],
    ['rec-1', 'Triadic', 'Random', { x: 0.5678199694708036, y: 0.520038235116526 },
      [4290688234, 4294291620, 4291098065, 4284961473, 4291724151, 4289260462, 4284897746, 4292566836, 4284280706]],
    ['3f2b8c1e-9d4a-4c2e-8b7f-1a2b3c4d5e6f', 'Ocean', 'Organic Flow', { x: 0.3960769515458674, y: 0.62 },
      [4290377205, 4283612384, 4282147279, 4284890592, 4284111578, 4287352291, 4288671213, 4281414101, 4286043379]],
    ['a', 'Analogous', 'Organic Flow', { x: 0.3960769515458674, y: 0.62 },
      [4288202837, 4290109065, 4287098161, 4286442293, 4286503504, 4290570412, 4290507437, 4289259933, 4282966075]],
    ['meeting 42', 'Galaxy', 'Dramatic', { x: 0.47519400947615364, y: 0.5369378118908353 },
      [4292436441, 4294233844, 4280229815, 4287916012, 4293875439, 4293296102, 4282861548, 4281216731, 4293433576]],
  ])('golden vector for %j', (id, theme, pattern, centre, colors) => {
    const g = gradientForId(id);
    expect(g.themeName).toBe(theme);
    expect(g.patternName).toBe(pattern);
    expect(g.vertices[4]).toEqual(centre);
    expect(g.colors).toEqual(colors);
  });

  it('an empty or blank id gives the gradient of "velkin"; ids are trimmed', () => {
    expect(gradientForId('')).toEqual(gradientForId('velkin'));
    expect(gradientForId('   ')).toEqual(gradientForId('velkin'));
    expect(gradientForId('  rec-1 ')).toEqual(gradientForId('rec-1'));
  });

  it('hashes like a 32-bit string hash, zero becoming the golden-ratio constant', () => {
    expect(gradientSeed('a')).toBe(97);
    expect(gradientSeed('velkin')).toBe(3474839059);
    expect(gradientSeed('\uD83D\uDE00')).toBe((0xd83d * 31 + 0xde00) >>> 0);
    expect(gradientSeed('\0')).toBe(2654435761);
  });

  it('keeps the fixed mesh: only the centre point moves', () => {
    const fixed = [
      [-0.06, -0.08], [0.5, -0.08], [1.3, -0.08],
      [0, 0.5], null, [1.1, 0.5],
      [0, 1], [0.5, 1], [1, 1],
    ];
    for (const id of ['a', 'b', 'velkin', 'rec-1', '42', 'zz top']) {
      const g = gradientForId(id);
      expect(g.vertices).toHaveLength(9);
      g.vertices.forEach((v, i) => {
        if (fixed[i]) expect([v.x, v.y]).toEqual(fixed[i]);
        else {
          expect(Math.abs(v.x - 0.5)).toBeLessThanOrEqual(0.12);
          expect(Math.abs(v.y - 0.5)).toBeLessThanOrEqual(0.12);
        }
      });
    }
  });

  it('every colour is opaque, for deterministic and random gradients alike', () => {
    const gradients = [...Array.from({ length: 200 }, (_, i) => gradientForId(`id-${i}`)), ...Array.from({ length: 50 }, () => randomGradient())];
    const themes = new Set(gradients.map((g) => g.themeName));
    expect(themes.size).toBe(5);
    for (const g of gradients) {
      expect(g.colors).toHaveLength(9);
      for (const c of g.colors) {
        expect(c).toBeGreaterThanOrEqual(4278190080);
        expect(c).toBeLessThanOrEqual(0xffffffff);
      }
    }
  });

  it('a random source that yields exactly 1 still picks a valid pattern and theme', () => {
    const g = randomGradient(() => 1);
    expect(g.patternName).toBe('Random');
    expect(g.themeName).toBe('Galaxy');
  });

  it.each([
    [0, 1, 0.5, 0xffff0000],
    [120, 1, 0.5, 0xff00ff00],
    [240, 1, 0.5, 0xff0000ff],
    [0, 0, 1, 0xffffffff],
    [30, 0.5, 0.5, 0xffbf8040],
  ])('hsl(%d, %d, %d) -> %s', (h, s, l, argb) => {
    expect(hslToArgb(h, s, l)).toBe(argb);
  });
});

describe('titles', () => {
  it.each([
    [new Date(2026, 8, 1, 9, 5), 'Conversation on Sept 1st at 09:05'],
    [new Date(2026, 0, 12, 23, 59), 'Conversation on Jan 12th at 23:59'],
    [new Date(2026, 4, 22, 0, 0), 'Conversation on May 22nd at 00:00'],
    [new Date(2026, 11, 13, 12, 30), 'Conversation on Dec 13th at 12:30'],
    [new Date(2026, 1, 3, 7, 7), 'Conversation on Feb 3rd at 07:07'],
    [new Date(2026, 6, 31, 18, 0), 'Conversation on Jul 31st at 18:00'],
  ])('%s -> %s', (date, title) => {
    expect(defaultRecordingTitle(date)).toBe(title);
  });

  it.each([
    ['weekly_sync-notes.final.m4a', 'Imported: Weekly Sync Notes Final'],
    ['Recording 12.wav', 'Recording 12'],
    ['my IMPORTED   file.mp3', 'My Imported File'],
    ['no-extension', 'Imported: No Extension'],
    ['folder.v2/clip', 'Imported: Folder V2/clip'],
    ['.wav', 'Imported: '],
  ])('%j -> %j', (file, title) => {
    expect(importedTitle(file)).toBe(title);
  });
});

describe('media types', () => {
  it.each([
    ['audio/x-m4a', 'm4a'],
    ['audio/mp4', 'm4a'],
    ['audio/ogg', 'ogg'],
    ['video/quicktime', 'mov'],
    ['audio/x-wav', 'wav'],
    ['application/octet-stream', 'wav'],
    ['', 'wav'],
  ])('%s is stored as .%s', (type, ext) => {
    expect(extensionForMediaType(type)).toBe(ext);
  });

  it.each([
    ['Video/MP4; codecs="avc1"', 'audio/mp4'],
    ['video/webm', 'audio/webm'],
    ['video/quicktime', 'audio/mp4'],
    ['video/x-m4v', 'audio/mp4'],
    [' audio/mpeg ', 'audio/mpeg'],
    ['video/x-matroska', 'video/x-matroska'],
  ])('%j uploads as %s', (type, upload) => {
    expect(uploadMediaType(type)).toBe(upload);
  });
});

function memoryFiles(): AudioFiles & { files: Map<string, Uint8Array>; dirs: Set<string> } {
  const files = new Map<string, Uint8Array>();
  const dirs = new Set<string>();
  return {
    files,
    dirs,
    appDataDir: async () => '/data/com.quorvane.velkin-desktop-app/',
    mkdirAll: async (p) => void dirs.add(p),
    writeFile: async (p, b) => void files.set(p, b),
    readFile: async (p) => {
      const b = files.get(p);
      if (!b) throw new Error(`not found: ${p}`);
      return b;
    },
    exists: async (p) => files.has(p),
    remove: async (p) => void files.delete(p),
  };
}

describe('audio store', () => {
  it('saves under local_recordings with the extension of the media type, reads and deletes', async () => {
    vi.spyOn(console, 'log').mockImplementation(() => {});
    const fs = memoryFiles();
    const store = new AudioStore(fs);
    const saved = await store.save('rec-1', new Uint8Array([1, 2, 3]), 'audio/x-m4a');
    expect(saved).toEqual({ path: '/data/com.quorvane.velkin-desktop-app/local_recordings/rec-1.m4a', size: 3 });
    expect(fs.dirs.has('/data/com.quorvane.velkin-desktop-app/local_recordings')).toBe(true);
    expect([...(await store.read(saved.path))]).toEqual([1, 2, 3]);
    expect(await store.exists(saved.path)).toBe(true);
    await store.delete(saved.path);
    await store.delete(saved.path); // already gone: logged, not an error
    expect(await store.exists(saved.path)).toBe(false);
    vi.restoreAllMocks();
  });

  it('refuses ids that would leave the folder', async () => {
    const store = new AudioStore(memoryFiles());
    for (const id of ['../x', 'a/b', '..', '', 'a\\b']) {
      await expect(store.save(id, new Uint8Array(), 'audio/wav')).rejects.toThrow('Invalid recording id');
    }
  });

  it('outside the desktop application: fails, except exists which answers false', async () => {
    const store = new AudioStore(null);
    await expect(store.save('r', new Uint8Array(), 'audio/wav')).rejects.toThrow(NOT_DESKTOP_TEXT);
    await expect(store.read('/x')).rejects.toThrow(NOT_DESKTOP_TEXT);
    await expect(store.delete('/x')).rejects.toThrow(NOT_DESKTOP_TEXT);
    expect(await store.exists('/x')).toBe(false);
  });
});
