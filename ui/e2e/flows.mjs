// Steps several browser tests share: sign-in with an e-mail code, sign-out, and a velkin:// link
// arriving from the core as the "deep-link-received" event.
import { assertEqual, call } from './harness.mjs';

/** Signs in on a page showing the sign-in route and waits for the main route. */
export async function signInWithEmailCode(page, standin, email) {
  await page.waitForURL(/#\/login$/);
  await page.getByTestId('via-email').click();
  await page.getByTestId('email-input').fill(email);
  const mark = standin.mark();
  await page.getByTestId('send-code').click();
  const escaped = email.toLowerCase().replace(/[.*+?^${}()|[\]\\]/g, '\\$&');
  const [, code] = await standin.waitForLine(new RegExp(`^\\[standin\\] e-mail code for ${escaped}: (\\d{6})$`), mark);
  await page.getByTestId('otp-0').fill(code);
  await reachMainRoute(page);
}

/** After a sign-in: through onboarding when it is shown, to the main route. */
export async function reachMainRoute(page) {
  await page.waitForURL(/#\/(onboarding|app)$/, { timeout: 15000 });
  if (page.url().endsWith('#/onboarding')) await page.getByRole('button', { name: 'Awesome! Go next.' }).click();
  await page.waitForURL(/#\/app$/, { timeout: 15000 });
  await page.getByTestId('home-page').waitFor();
}

export async function signOut(page) {
  await page.getByTestId('sign-out').click();
  await page.waitForURL(/#\/login$/, { timeout: 10000 });
}

/**
 * Hands a link to the program the way the core does when the system opens a velkin:// link: as
 * the "deep-link-received" event, sent here through the core from a window of its own.
 */
export async function deliverLink(openPage, link) {
  const sender = await openPage('/notification.html', 'e2e_link');
  assertEqual(await call(sender, 'emit', 'deep-link-received', link), { ok: true, value: null }, 'link emitted');
  await sender.close();
}

/** The address a redirect of a stand-in page points to (the system browser would follow it). */
export async function redirectOf(standin, url) {
  const res = await fetch(standin.realAddress(url), { redirect: 'manual' });
  const location = res.headers.get('location');
  if (res.status !== 302 || !location) throw new Error(`expected a redirect from ${url}, got ${res.status}`);
  return location;
}
