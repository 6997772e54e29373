// Sign-in through the system browser: the program asks the stand-in for the start address, the
// core's opener hands it to the system browser, the stand-in's page returns a velkin://auth link,
// and the link comes back into the program as the core's "deep-link-received" event.
import { assertEqual, test } from './harness.mjs';
import { deliverLink, reachMainRoute, signOut } from './flows.mjs';

test('sign in with Google through the system browser and a velkin://auth link', async ({ openPage, browser, standin, opened }) => {
  const page = await openPage('/');
  await page.waitForURL(/#\/login$/);
  const ignored = () =>
    page.waitForEvent('console', { predicate: (m) => m.text().includes('Ignored a sign-in link that answers no sign-in started here'), timeout: 10000 });

  // A sign-in link nobody asked for is refused.
  let refusal = ignored();
  await deliverLink(openPage, 'velkin://auth?token=standin-custom.forged&uid=x&state=none');
  await refusal;

  const mark = opened.mark();
  await page.getByRole('button', { name: 'Continue with Google' }).click();
  const startAddress = await opened.next(mark);
  assertEqual(startAddress.startsWith(`${standin.pagesUrl}/auth/desktop?session=`), true, `start page opened (${startAddress})`);
  await page.getByRole('button', { name: 'Waiting for Google…' }).waitFor();

  // The system browser: the stand-in's start page, whose form answers with the velkin:// link.
  const system = await browser.newPage();
  let link = null;
  await standin.routeIn(system, (location) => (link = location));
  await system.goto(startAddress);
  await system.getByRole('heading', { name: 'Sign in with Google' }).waitFor();
  await system.locator('input[name=email]').fill('browser-user@example.com');
  await system.getByRole('button', { name: 'Continue to Velkin' }).click();
  await system.getByText('Returning to Velkin').waitFor();
  await system.close();
  assertEqual(typeof link === 'string' && link.startsWith('velkin://auth?'), true, 'the start page returned a velkin://auth link');

  // The same token with another state answers no sign-in started here.
  const forged = new URL(link);
  forged.searchParams.set('state', 'not-the-one-we-sent');
  refusal = ignored();
  await deliverLink(openPage, forged.toString());
  await refusal;
  assertEqual(page.url().endsWith('#/login'), true, 'still on sign-in after the forged link');

  await deliverLink(openPage, link);
  await page.getByText('Signed in successfully').waitFor();
  await reachMainRoute(page);
  assertEqual(await page.getByTestId('signed-in-user').textContent(), 'browser-user@example.com', 'signed-in user');

  // Used once: the same link again is refused while signed in.
  refusal = ignored();
  await deliverLink(openPage, link);
  await refusal;
  await signOut(page);
});
