import { describe, expect, it } from 'vitest';
import { wipeLocalTables } from './wipe';

describe('local tables wipe', () => {
  it('empties every per-user table in order, never detected_meetings', async () => {
    const seen: string[] = [];
    await wipeLocalTables({ execute: async (q) => void seen.push(q) });
    expect(seen).toEqual([
      'DELETE FROM ask_velkin_messages',
      'DELETE FROM ask_velkin_sessions',
      'DELETE FROM recording_details',
      'DELETE FROM recordings',
      'DELETE FROM meetings',
      'DELETE FROM upload_queue',
      'DELETE FROM local_recordings',
      'DELETE FROM cache_entries',
    ]);
  });

  it('stops at the first failure and passes it on', async () => {
    const seen: string[] = [];
    const db = {
      execute: async (q: string) => {
        seen.push(q);
        if (q.endsWith('recordings')) throw new Error('database is locked');
      },
    };
    await expect(wipeLocalTables(db)).rejects.toThrow('database is locked');
    expect(seen.at(-1)).toBe('DELETE FROM recordings');
    expect(seen).toHaveLength(4);
  });
});
