// The framework's facilities as pages reach them in the real core: the SQL facility with
// numbered parameters on velkin.db, and the permission sets per window.
import { assertEqual, call, test } from './harness.mjs';

test('the SQL facility runs statements with numbered parameters', async ({ openPage }) => {
  const page = await openPage('/');
  const invoke = (cmd, args) => call(page, 'invoke', cmd, args);
  assertEqual(await invoke('plugin:sql|load', { db: 'sqlite:velkin.db' }), { ok: true, value: 'sqlite:velkin.db' }, 'load');
  const insert = await invoke('plugin:sql|execute', {
    db: 'sqlite:velkin.db',
    query:
      "INSERT INTO cache_entries (resource, cache_key, data_json, fetched_at, version, source) VALUES ($2, $1, $3, 1, 'v1', 'e2e')",
    values: ['key-1', 'res', "{'a'); DROP TABLE cache_entries; --"],
  });
  assertEqual(insert, { ok: true, value: [1, 1] }, 'one row inserted');
  assertEqual(
    await invoke('plugin:sql|select', {
      db: 'sqlite:velkin.db',
      query: 'SELECT resource, cache_key, data_json FROM cache_entries WHERE cache_key = $1',
      values: ['key-1'],
    }),
    { ok: true, value: [{ resource: 'res', cache_key: 'key-1', data_json: "{'a'); DROP TABLE cache_entries; --" }] },
    'row read back',
  );
  const other = await invoke('plugin:sql|load', { db: 'sqlite:/etc/passwd' });
  assertEqual(other.ok, false, 'only velkin.db can be loaded');
});

test('facility commands follow the permission sets of the calling window', async ({ openPage }) => {
  const popup = await openPage('/auto-record-popup.html', 'auto_record_popup');
  assertEqual(
    await call(popup, 'invoke', 'plugin:sql|select', { db: 'sqlite:velkin.db', query: 'SELECT 1', values: [] }),
    { ok: false, error: 'Command plugin:sql|select not allowed by ACL' },
    'popup refused',
  );
  const overlay = await openPage('/overlay.html', 'overlay');
  assertEqual(
    await call(overlay, 'invoke', 'plugin:app|version', {}),
    { ok: true, value: '0.3.77' },
    'overlay may ask the version',
  );
  const main = await openPage('/');
  const refused = await call(main, 'invoke', 'plugin:http|fetch', {
    clientConfig: { method: 'GET', url: 'https://example.com/x?token=secret' },
  });
  assertEqual(refused, { ok: false, error: 'url not allowed on the configured scope: https://example.com/x' }, 'fetch scope');
});
