// The local audio store through the real core's path and file-system facilities: files land in
// <application data>/local_recordings as <recordingId>.<extension>.
import { readFileSync, existsSync } from 'node:fs';
import { join } from 'node:path';
import { assertEqual, test } from './harness.mjs';

test('the audio store saves, reads and deletes files under local_recordings', async ({ openPage, work }) => {
  const page = await openPage('/');
  const run = (script, ...args) =>
    page.evaluate(
      async ([body, a]) => {
        const store = window.__velkinDebug.audioStore();
        try {
          return { ok: true, value: await new Function('store', 'args', `return (async () => { ${body} })()`)(store, a) };
        } catch (err) {
          return { ok: false, error: String(err && err.message ? err.message : err) };
        }
      },
      [script, args],
    );

  const saved = await run('const r = await store.save(args[0], new Uint8Array(args[1]), "audio/x-m4a"); return r;', 'rec-e2e-1', [1, 2, 3, 250]);
  assertEqual(saved.ok, true, `saved (${saved.error ?? ''})`);
  const expected = join(work, 'data', 'com.quorvane.velkin-desktop-app', 'local_recordings', 'rec-e2e-1.m4a');
  assertEqual(saved.value, { path: expected, size: 4 }, 'path and size');
  assertEqual([...readFileSync(expected)], [1, 2, 3, 250], 'bytes on disk');

  assertEqual(await run('return [...await store.read(args[0])];', expected), { ok: true, value: [1, 2, 3, 250] }, 'read back');
  assertEqual(await run('return store.exists(args[0]);', expected), { ok: true, value: true }, 'exists');
  assertEqual(await run('await store.delete(args[0]); return store.exists(args[0]);', expected), { ok: true, value: false }, 'deleted');
  assertEqual(existsSync(expected), false, 'gone from disk');
  assertEqual(await run('await store.delete(args[0]); return "again";', expected), { ok: true, value: 'again' }, 'deleting twice is quiet');

  const escape = await run('return store.save(args[0], new Uint8Array([1]), "audio/wav");', '../escape');
  assertEqual(escape, { ok: false, error: 'Invalid recording id: ../escape' }, 'ids that leave the folder are refused');
  const outside = await run('return store.exists(args[0]);', '/etc/passwd');
  assertEqual(outside, { ok: true, value: false }, 'paths outside the scope read as absent');
});
