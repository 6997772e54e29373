// The connections settings page through the real core: statuses through the HTTP facility, the
// Littlebird entry by its feature flag from the analytics service, a connection opened in the
// system browser by the opener facility and finished by a velkin://integration-callback link;
// demo mode for the designated account answering the same page from sample data.
import { assertEqual, test } from './harness.mjs';
import { deliverLink, redirectOf, signInWithEmailCode, signOut } from './flows.mjs';

test('connect an account from the connections page; Littlebird shown by its flag', async ({ openPage, standin, opened }) => {
  const flags = await fetch(`${standin.url}/standin/feature-flags`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ flags: { 'littlebird-integration': true, 'desktop-demo-mode': true } }),
  });
  assertEqual(flags.status, 200, 'flag set in the stand-in');

  const page = await openPage('/');
  await signInWithEmailCode(page, standin, 'demo-account@example.com');
  const settingsLink = (name) => page.getByRole('navigation', { name: 'Settings' }).getByRole('link', { name, exact: true });
  await page.getByRole('link', { name: 'Settings' }).click();
  await settingsLink('Connections').click();
  await page.waitForURL(/#\/app\/settings\/integrations$/);
  const status = (p) => page.getByTestId(`connection-status-${p}`);
  await status('todoist').filter({ hasText: /^Not connected$/ }).waitFor();
  await status('littlebird').filter({ hasText: /^Not connected$/ }).waitFor();

  const mark = opened.mark();
  await page.getByTestId('connection-todoist').getByRole('button', { name: 'Connect' }).click();
  const authorize = await opened.next(mark);
  assertEqual(authorize.startsWith(`${standin.pagesUrl}/oauth/authorize?`), true, `provider page opened (${authorize})`);
  await page.getByText('Finish connecting Todoist in your browser.').waitFor();

  const callback = await redirectOf(standin, authorize);
  assertEqual(callback.startsWith('velkin://integration-callback?'), true, 'provider returned to the program');
  await deliverLink(openPage, callback);
  await page.getByText('Todoist connected successfully').waitFor();
  await status('todoist').filter({ hasText: /^Connected$/ }).waitFor();
  assertEqual(await status('ticktick').textContent(), 'Not connected', 'other providers unchanged');

  // Demo mode, offered to this account by its flag: statuses come from the sample data.
  await settingsLink('General').click();
  await page.getByRole('switch', { name: 'Demo mode' }).check();
  await page.getByTestId('demo-banner').waitFor();
  await settingsLink('Connections').click();
  await status('todoist').filter({ hasText: /^Not connected$/ }).waitFor();
  await settingsLink('General').click();
  await page.getByRole('switch', { name: 'Demo mode' }).uncheck();
  await page.getByTestId('demo-banner').waitFor({ state: 'detached' });
  await settingsLink('Connections').click();
  await status('todoist').filter({ hasText: /^Connected$/ }).waitFor();
  await signOut(page);
});
