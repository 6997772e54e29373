// The settings sub-pages through the real core and the stand-in: every call goes through the
// core's HTTP facility (GET, POST, DELETE), the team entry appears by its feature flag, the first
// invitation starts a team and shows its link, a new API key's secret is shown once and kept
// nowhere, and webhook addresses are checked before they are sent.
import { assertEqual, test } from './harness.mjs';
import { signInWithEmailCode, signOut } from './flows.mjs';

async function setTeamFlag(standin, on) {
  const res = await fetch(`${standin.url}/standin/feature-flags`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ flags: { 'desktop-team-management': on } }),
  });
  assertEqual(res.status, 200, 'flag set in the stand-in');
}

test('settings: start a team by inviting, create and revoke an API key, add a webhook', async ({ openPage, standin }) => {
  await setTeamFlag(standin, true);
  try {
    const page = await openPage('/');
    await signInWithEmailCode(page, standin, 'settings-owner@example.com');
    const nav = (name) => page.getByRole('navigation', { name: 'Settings' }).getByRole('link', { name, exact: true });
    await page.getByRole('link', { name: 'Settings' }).click();

    // Team, offered by the flag: the first invitation starts the team.
    await nav('Team').click();
    await page.getByText('You are not part of a team yet').waitFor();
    await page.getByLabel('Invite by e-mail').fill('new-member@example.com');
    await page.getByRole('button', { name: 'Send invitation' }).click();
    await page.getByText('Members of ').waitFor();
    const members = page.getByRole('list', { name: 'Members' });
    await members.getByText('settings-owner@example.com').waitFor();
    const link = await page.getByLabel('Invitation link for new-member@example.com').inputValue();
    assertEqual(/^velkin:\/\/invite\?inviteId=inv_[0-9a-f]{24}$/.test(link), true, `invitation link (${link})`);

    // API keys: the secret once, then never again.
    await nav('API Keys').click();
    await page.getByText('You have no API keys.').waitFor();
    await page.getByLabel('Key name').fill('E2E key');
    await page.getByRole('button', { name: 'Create key' }).click();
    const secret = await page.getByLabel('New API key secret').inputValue();
    assertEqual(/^vk_[A-Za-z0-9_-]{32}$/.test(secret), true, 'secret shown');
    const keys = page.getByRole('list', { name: 'API keys' });
    await keys.getByText(`${secret.slice(0, 10)}…`, { exact: false }).waitFor();
    await page.getByRole('button', { name: 'Done' }).click();
    await nav('Webhooks').click();
    await nav('API Keys').click();
    await keys.getByText('E2E key').waitFor();
    assertEqual((await page.content()).includes(secret), false, 'secret gone from the page');
    const stored = await page.evaluate(() => JSON.stringify({ ...localStorage }) + JSON.stringify({ ...sessionStorage }));
    assertEqual(stored.includes(secret), false, 'secret kept in no storage');
    await keys.getByRole('button', { name: 'Revoke' }).click();
    await page.getByRole('button', { name: 'Yes, revoke' }).click();
    await page.getByText('You have no API keys.').waitFor();

    // Webhooks: plain http to another computer is refused before sending.
    await nav('Webhooks').click();
    await page.getByLabel('Endpoint address').fill('http://hooks.example.com/velkin');
    await page.getByRole('button', { name: 'Add webhook' }).click();
    await page.getByText('Use an https address (http only works for localhost)').waitFor();
    await page.getByLabel('Endpoint address').fill('https://hooks.example.com/velkin');
    await page.getByRole('button', { name: 'Add webhook' }).click();
    await page.getByRole('list', { name: 'Webhooks' }).getByText('https://hooks.example.com/velkin').waitFor();

    await signOut(page);
  } finally {
    await setTeamFlag(standin, false);
  }
});
