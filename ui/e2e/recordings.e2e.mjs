// The recordings pages through the real core: a recording seeded in the stand-in appears on the
// home list, its detail switches tabs by the query key, a share link made there opens signed out
// as the read-only shared view (through the short /s/ link), and an unknown code says so.
import { assertEqual, test } from './harness.mjs';
import { signInWithEmailCode, signOut } from './flows.mjs';

const EMAIL = 'recordings.e2e@example.com';

test('recordings: home list, detail tabs, a share link opened signed out', async ({ openPage, standin }) => {
  const seeded = await fetch(`${standin.url}/standin/recordings`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({
      email: EMAIL,
      id: 'e2e rec/1',
      title: 'Quarterly planning',
      duration: 754,
      recording_at: '2026-03-04T09:15:00.000Z',
      summary: '# Decisions\n- Ship the editor in April',
      action_items: [{ id: 'a1', text: 'Draft the April plan', assignee: 'Ann' }],
      mind_map: { text: 'Quarter', children: [{ text: 'Editor', children: [] }] },
      transcript: { segments: [{ text: 'Welcome to planning.', start: 0, end: 3, speaker: 'Ann' }, { text: 'April it is.', start: 61, end: 63 }] },
    }),
  });
  assertEqual(seeded.status, 201, 'recording seeded');

  const page = await openPage('/');
  await signInWithEmailCode(page, standin, EMAIL);
  const row = page.getByTestId('recording-row').filter({ hasText: 'Quarterly planning' });
  await row.waitFor();
  assertEqual((await row.textContent()).includes('12:34'), true, 'duration on the row');
  assertEqual(await row.locator('.rec-status').textContent(), 'Ready', 'status on the row');

  await row.click();
  await page.waitForURL(/#\/app\/recordings\/e2e%20rec%2F1$/);
  await page.getByRole('heading', { name: 'Quarterly planning' }).waitFor();
  await page.getByTestId('tab-summary').getByText('Ship the editor in April').waitFor();
  await page.getByRole('tab', { name: 'Transcript' }).click();
  await page.waitForURL(/\?tab=transcription$/);
  await page.getByTestId('tab-transcription').getByText('April it is.').waitFor();
  await page.getByRole('tab', { name: 'Action items' }).click();
  await page.getByTestId('tab-action').getByText('Draft the April plan').waitFor();

  // A reload keeps the tab the address names.
  await page.reload();
  await page.getByTestId('tab-action').getByText('Draft the April plan').waitFor();

  await page.getByRole('button', { name: 'Share' }).click();
  const link = await page.getByTestId('share-link').inputValue();
  const code = /\/s\/([^/?#]+)$/.exec(link)?.[1];
  assertEqual(Boolean(code), true, `share link names a code (${link})`);

  await signOut(page);
  await page.evaluate((c) => (window.location.hash = `#/s/${c}?tab=transcription`), code);
  await page.waitForURL(new RegExp(`#/app/share/${code}`));
  const shared = page.getByTestId('shared-recording');
  await shared.getByRole('heading', { name: 'Quarterly planning' }).waitFor();
  await shared.getByRole('tab', { name: 'Mind map' }).click();
  await shared.getByText('Editor', { exact: true }).waitFor();
  assertEqual(await page.evaluate(() => document.querySelector('meta[name="robots"]')?.getAttribute('content')), 'noindex, nofollow', 'crawlers kept away');
  assertEqual(await shared.getByRole('button', { name: 'Edit' }).count(), 0, 'read-only');

  await page.evaluate(() => (window.location.hash = '#/app/share/no-such-code'));
  await page.getByRole('alert').filter({ hasText: 'This shared recording was not found.' }).waitFor();
});
