// Sign-in with an e-mail code through the stand-in service, landing on the main route, then sign-out.
import { assertEqual, test } from './harness.mjs';

test('sign in with an e-mail code, land on the main route, sign out', async ({ openPage, standin }) => {
  const page = await openPage('/');
  await page.waitForURL(/#\/login$/);
  await page.getByTestId('via-email').click();
  await page.getByTestId('email-input').fill('E2E.User@Example.com');
  const mark = standin.mark();
  await page.getByTestId('send-code').click();
  const [, code] = await standin.waitForLine(/^\[standin\] e-mail code for e2e\.user@example\.com: (\d{6})$/, mark);

  // A wrong code is refused and clears the boxes.
  const wrong = code === '000000' ? '111111' : '000000';
  await page.getByTestId('otp-0').fill(wrong);
  await page.getByRole('alert').filter({ hasText: 'Invalid verification code' }).waitFor();
  assertEqual(await page.getByTestId('otp-5').inputValue(), '', 'boxes cleared after a wrong code');

  // Six digits pasted with blanks between them fill every box and submit without Enter.
  await page.getByTestId('otp-0').focus();
  await page.evaluate((text) => {
    const data = new DataTransfer();
    data.setData('text/plain', text);
    document.activeElement.dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true }));
  }, code.split('').join(' '));
  await page.waitForURL(/#\/(onboarding|app)$/, { timeout: 15000 });
  if (page.url().endsWith('#/onboarding')) {
    await page.getByRole('button', { name: 'Awesome! Go next.' }).click();
  }
  await page.waitForURL(/#\/app$/, { timeout: 15000 });
  await page.getByTestId('home-page').waitFor();
  assertEqual(await page.getByTestId('signed-in-user').textContent(), 'e2e.user@example.com', 'signed-in user');
  assertEqual(await page.evaluate(() => localStorage.getItem('hasCompletedOnboarding')), 'true', 'onboarding flag');

  await page.getByTestId('sign-out').click();
  await page.waitForURL(/#\/login$/, { timeout: 10000 });
  await page.getByText('Signed out successfully').waitFor();
  // Signed out for good: a reload stays on sign-in, and the app route sends back to it.
  await page.reload();
  await page.waitForURL(/#\/login$/);
  await page.evaluate(() => (window.location.hash = '#/app/tasks'));
  await page.waitForURL(/#\/login$/);
});
